// The control step: line commands on the input, answers and the status
// block on the output or in "lkv-isalive".
#include "engine/crawl/control.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/common/files.h"
#include "engine/common/paths.h"
#include "engine/crawl/console_input.h"
#include "engine/crawl/crawl_log.h"
#include "engine/links/filters.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/slots.h"

namespace corvane {

namespace {

// Bytes taken per read, and reads per step: enough for any sensible
// burst of commands, while a program that floods the input still lets the
// crawl move on between steps.
constexpr std::size_t read_chunk = 4096;
constexpr int reads_per_step = 16;

// Seconds between two status blocks.
constexpr double status_interval = 1.0;

const transfer_slot* current_slot(const crawl_progress& progress) {
  if (!progress.slots || progress.current_slot < 0 ||
      progress.current_slot >= progress.slot_count) {
    return nullptr;
  }
  return &progress.slots[progress.current_slot];
}

bool current_is_running(const crawl_progress& progress) {
  const transfer_slot* slot = current_slot(progress);
  return slot && static_cast<int>(slot->state) > 0;
}

int busy_slots(const crawl_progress& progress) {
  return progress.slots ? count_busy_slots(progress.slots, progress.slot_count) : 0;
}

void write_filters(std::FILE* output, const filter_list* list) {
  for (int i = 0; list && i < list->count(); ++i) std::fprintf(output, "%s ", list->pattern(i));
  std::fputs("\n", output);
}

// Answers one command line of one or two characters.
control_result run_command(report_state& state, const crawl_progress& progress,
                           std::string_view line, std::FILE* output) {
  const char second = line.size() > 1 ? line[1] : '\0';
  switch (line[0]) {
    case '?':
      std::fputs(current_is_running(progress) ? "WAIT\n" : "READY\n", output);
      break;
    case 'f': {
      // Without a slot for the current entry there is no path to show.
      const transfer_slot* slot = current_slot(progress);
      std::fprintf(output, "%s %s\n", current_is_running(progress) ? "WAIT" : "READY",
                   slot ? slot->path : "");
      break;
    }
    case 'A':
      write_filters(output, progress.accept);
      break;
    case 'F':
      write_filters(output, progress.refuse);
      break;
    case '#':
      if (second == 'l') {
        std::fprintf(output, "%d\n", progress.link_count);
      } else if (second == 'r') {
        std::fprintf(output, "%lld\n",
                     rate_since(progress.bytes_overall, progress.start_time, engine_clock()));
      } else if (second == 's') {
        std::fprintf(output, "%d\n", busy_slots(progress));
      }
      break;
    case 'X':
      if (second == '!') return control_result::exit_asked;
      break;
    case 'K':
      if (second == '!') return control_result::stop_now;
      break;
    case 'I':
      state.info_wanted = (second == '+') ? 1 : 0;
      break;
    default:
      break;
  }
  return control_result::go_on;
}

// True while everything written to output so far has reached it; the
// reason of the first failure is kept in state.  The controlling program
// reads its answers there: one lost answer would leave it waiting or
// acting on the wrong state.
bool output_written(report_state& state, std::FILE* output) {
  errno = 0;
  const bool flushed = std::fflush(output) == 0;
  if (!flushed && state.output_error == 0) state.output_error = errno;
  return flushed && !std::ferror(output);
}

control_result run_line(report_state& state, const crawl_progress& progress,
                        std::string_view line, std::FILE* output) {
  if (line.empty()) return control_result::go_on;
  control_result result = control_result::go_on;
  if (line.size() <= 2) {
    result = run_command(state, progress, line, output);
  } else if (line[0] == '@') {
    const std::string_view text = line.substr(1);
    std::fwrite(text.data(), 1, text.size(), output);
    std::fputs("\n", output);
  }
  (void)output_written(state, output);  // judged at the end of the step
  return result;
}

// Keeps the stronger of two results: stopping beats ending the walk.
control_result stronger(control_result a, control_result b) {
  if (a == control_result::stop_now || b == control_result::stop_now) {
    return control_result::stop_now;
  }
  if (a == control_result::exit_asked || b == control_result::exit_asked) {
    return control_result::exit_asked;
  }
  return control_result::go_on;
}

control_result read_commands(report_state& state, const crawl_progress& progress,
                             std::FILE* input, std::FILE* output) {
  control_result result = control_result::go_on;
  char chunk[read_chunk];
  for (int reads = 0; reads < reads_per_step && !state.input_ended; ++reads) {
    const long got = read_ready_bytes(input, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      // The writer went away: a last line without its line end still
      // counts, and the input is not looked at again.
      state.input_ended = true;
      if (state.input_line.finish()) {
        result = stronger(result, run_line(state, progress, state.input_line.line(), output));
      }
      break;
    }
    for (long i = 0; i < got; ++i) {
      if (!state.input_line.take(chunk[i])) continue;
      result = stronger(result, run_line(state, progress, state.input_line.line(), output));
      if (result == control_result::stop_now) return result;
    }
  }
  return result;
}

long long bytes_in_memory(const crawl_progress& progress) {
  long long total = 0;
  for (int i = 0; progress.slots && i < progress.slot_count; ++i) {
    const transfer_slot& slot = progress.slots[i];
    if (slot.state == slot_state::free) continue;
    if (slot.block.body && !slot.block.write_to_disk && slot.block.size > 0) {
      total += slot.block.size;
    }
  }
  return total;
}

// Status lines of the slots selected by flags.  A slot the flags do not
// select gives no line at all, because an empty line ends the block for
// the program reading it.
void write_status_lines(std::FILE* out, const crawl_progress& progress, int flags) {
  for (int i = 0; progress.slots && i < progress.slot_count; ++i) {
    char line[256] = {};
    slot_status_line(progress.slots, i, flags, line);
    if (line[0] != '\0') std::fprintf(out, "%s\r\n", line);
  }
}

void write_status_block(std::FILE* out, const crawl_progress& progress, double now) {
  const double elapsed = now - progress.start_time;
  const long long seconds = elapsed > 0 ? static_cast<long long>(elapsed) : 0;
  std::fprintf(out, "TIME %lld\r\n", seconds);
  std::fprintf(out, "TOTAL %lld\r\n", progress.bytes_overall);
  std::fprintf(out, "RATE %lld\r\n", rate_since(progress.bytes_overall, progress.start_time, now));
  std::fprintf(out, "SOCKET %d\r\n", busy_slots(progress));
  std::fprintf(out, "LINK %d\r\n", progress.link_count);
  std::fprintf(out, "INMEM %lld\r\n", bytes_in_memory(progress));
  write_status_lines(out, progress, slot_status_running);
  write_status_lines(out, progress, slot_status_finished);
  std::fputs("\r\n", out);
}

void status_step(made_directories& made, report_state& state, const crawl_progress& progress,
                 const mirror_options& options, std::FILE* output) {
  const double now = engine_clock();
  if (!(now - state.control_time >= status_interval)) return;
  state.control_time = now;
  staged_file isalive;
  const std::string autopsy = join_path(options.log_path, "lkv-autopsy");
  if (file_exists(autopsy.c_str())) {
    // Only the request file's presence counts: one that stays asks again.
    remove_file(made, autopsy.c_str());
    (void)isalive.open(made, join_path(options.log_path, "lkv-isalive").c_str());
  }
  if (isalive) {
    write_status_block(isalive.get(), progress, now);
  } else if (state.info_wanted) {
    write_status_block(output, progress, now);
  }
  // Written whole or not at all: whoever waits for the file reads it as
  // soon as it appears.
  if (isalive) (void)isalive.commit();
  std::fflush(output);
}

// The control output failed: said once in the error log, and the walk
// ends (the crawl loop turns output_failed into a file error).
control_result output_lost(report_state& state, const mirror_options& options) {
  state.output_failed = true;
  std::FILE* log = options.error_log ? options.error_log : stderr;
  crawl_line(options, log, true, "Error: the control answers can not be written: %s\r\n",
             state.output_error != 0 ? std::strerror(state.output_error) : "write error");
  return control_result::exit_asked;
}

}  // namespace

control_result control_step(made_directories& made, report_state& state,
                            const crawl_progress& progress, const mirror_options& options,
                            std::FILE* input, std::FILE* output) {
  if (!options.control_mode || !output || state.output_failed) return control_result::go_on;
  state.info_wanted = 1;
  // Only the output needs flushing: the input is taken from its
  // descriptor, never by a read that could wait.
  if (!output_written(state, output)) return output_lost(state, options);
  const control_result result = read_commands(state, progress, input, output);
  if (result == control_result::stop_now) return result;
  status_step(made, state, progress, options, output);
  if (!output_written(state, output)) return output_lost(state, options);
  return result;
}

}  // namespace corvane
