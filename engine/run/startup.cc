#include "engine/run/startup.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/line_reader.h"
#include "engine/common/paths.h"
#include "engine/common/text.h"
#include "engine/options/usage.h"
#include "engine/record/shell_hooks.h"
#include "engine/run/questions.h"
#include "engine/run/run_files.h"

namespace corvane {
namespace {

constexpr const char* new_dat = "lkv-cache/new.dat";
constexpr const char* new_ndx = "lkv-cache/new.ndx";
constexpr const char* old_dat = "lkv-cache/old.dat";
constexpr const char* old_ndx = "lkv-cache/old.ndx";

int exists_under(const char* dir, const char* name) {
  return file_exists(join_path(dir, name).c_str());
}

int old_pair_exists(const char* log_path) {
  return exists_under(log_path, old_dat) && exists_under(log_path, old_ndx);
}

// A failed rename is said on out: the cache it would have moved is then
// under names the crawl does not read, so the run must not go on.
bool rename_under(const char* dir, const char* from, const char* to, std::FILE* out) {
  const std::string path_from = join_path(dir, from);
  const std::string path_to = join_path(dir, to);
  const native_path native_to = to_native_path(path_to);
  // Whatever stays at the name is replaced by the rename or makes it fail,
  // and that failure is the one reported.
  (void)std::remove(native_to.c_str());
  if (std::rename(to_native_path(path_from).c_str(), native_to.c_str()) == 0) return true;
  const int error = errno;
  std::fprintf(out, "Error: can not rename %s to %s: %s\n", path_from.c_str(), path_to.c_str(),
               std::strerror(error));
  return false;
}

// Moves the old cache pair to the new names.  Should the index not
// follow its data, the data goes back: a pair split across the two names
// would be taken apart by the next rotation, while a whole old pair is
// still read by the crawl.  Going back repeats in reverse the rename just
// made.  False when a rename failed (said on out).
bool old_pair_to_new_names(const char* log_path, std::FILE* out) {
  if (!rename_under(log_path, old_dat, new_dat, out)) return false;
  if (rename_under(log_path, old_ndx, new_ndx, out)) return true;
  (void)rename_under(log_path, new_dat, old_dat, out);
  return false;
}

void remove_under(const char* dir, const char* name) {
  // Only ever the new pair that the old one then replaces: a file that
  // stays is replaced by the rename, or the old pair keeps its names.
  (void)std::remove(to_native_path(join_path(dir, name)).c_str());
}

// Empties prompt_text and appends the lines of a question.  The longest
// question quotes a whole command memory line (at most 8191 characters),
// which prompt_text holds with room to spare; a cut would only shorten
// what the user sees.
void set_prompt(engine_host& host, std::initializer_list<std::string_view> lines) {
  char* text = host.prompt_text();
  text[0] = '\0';
  for (std::string_view line : lines) (void)append_text(text, prompt_text_size, line);
}

// Asks the question in prompt_text unless the run is quiet; false when
// the user declined.
bool agreed(engine_host& host, const command_line& cl) { return cl.quiet || yes_no(host) != 0; }

// The cache use of a run that finds the lock file of one that did not
// end: an interrupted update goes on asking the servers, anything else
// continues from the cache.
cache_use resumed_mode(const char* log_path) {
  return lock_file_is_update(log_path) ? cache_use::update : cache_use::continue_mirror;
}

}  // namespace

int cache_pair_exists(const char* log_path) {
  return exists_under(log_path, new_dat) && exists_under(log_path, new_ndx);
}

bool recover_cache(const char* log_path, std::FILE* out) {
  if (cache_pair_exists(log_path) || !old_pair_exists(log_path)) return true;
  return old_pair_to_new_names(log_path, out);
}

int read_command_memory(command_line& cl, start_checks& checks, std::FILE* out) {
  checks.received_no_address = cl.address_count == 0;
  const char* log_path = cl.options.log_path;
  if (!checks.received_no_address || !cache_pair_exists(log_path) ||
      !exists_under(log_path, "lkv-cache/doit.log")) {
    return 0;
  }
  std::vector<char> line;
  try {
    line.assign(config_line_size, '\0');
  } catch (const std::bad_alloc&) {
    // Reported by the questions, which need the line.
    checks.memory_out_of_memory = true;
    return 0;
  }
  // A memory that cannot be opened counts as an empty line.
  unique_file in(
      std::fopen(to_native_path(join_path(log_path, "lkv-cache/doit.log")).c_str(), "rb"));
  if (in) (void)read_stream_line(in.get(), line.data(), line.size());
  checks.memory_line = line.data();
  return merge_command_memory(cl, split_command_words(checks.memory_line), out);
}

start_decision ask_start_questions(engine_host& host, command_line& cl, start_checks& checks,
                                   std::FILE* out, std::FILE* in) {
  mirror_options& o = cl.options;
  const bool cache = cache_pair_exists(o.log_path) != 0;
  const bool lock = exists_under(o.log_path, "lkv-in_progress.lock") != 0;

  if (checks.received_no_address) {
    if (!cache) return {false, show_usage(cl.args[0].c_str(), !cl.quiet, out, in)};
    if (!exists_under(o.log_path, "lkv-cache/doit.log")) {
      std::fprintf(out, "A cache has been found, but no command line\n");
      std::fprintf(out, "Please launch corvane with proper parameters to reuse the cache\n");
      return {false, -1};
    }
    if (checks.memory_out_of_memory) {
      std::fprintf(out, "Error, not enough memory\n");
      return {false, -1};
    }
    if (lock) {
      o.cache_mode = resumed_mode(o.log_path);
      checks.continuing = true;
      set_prompt(host,
                 {"A cache has been found\r\n", "That means that a transfer has been aborted\r\n",
                  "OK to Continue ", "corvane ", checks.memory_line, "?\r\n"});
    } else {
      o.cache_mode = cache_use::update;
      set_prompt(host, {"A cache has been found\r\n",
                        "That means you can update faster the remote site(s)\r\n", "OK to Update ",
                        "corvane ", checks.memory_line, "?\r\n"});
    }
    return {agreed(host, cl), 0};
  }

  if (lock) {
    o.cache_mode = resumed_mode(o.log_path);
    if (cache) {
      set_prompt(host, {"There is a lock-file in the current directory\r\n",
                        "That means that a mirror has not been terminated\r\n",
                        "Be sure you call corvane with proper parameters\r\n",
                        "(The cache allows you to restart faster the transfer)\r\n"});
    } else {
      set_prompt(host,
                 {"There is a lock-file in the current directory\r\n",
                  "That means that a mirror has not been terminated\r\n",
                  "There is no cache, Corvane will not be able to use formerly loaded files\r\n"});
    }
    return {agreed(host, cl), 0};
  }
  if (exists_under(o.mirror_path, "index.html")) {
    o.cache_mode = cache_use::update;
    if (cache) {
      set_prompt(host,
                 {"There is an index.html in the current directory, and a cache\r\n",
                  "A site may have been mirrored here, that could mean that you want to update "
                  "it\r\n",
                  "Be sure parameters are ok\r\n"});
    } else {
      set_prompt(host, {"There is an index.html in the current directory, but no cache\r\n",
                        "A site may have been mirrored here, and erased..\r\n",
                        "Be sure parameters are ok\r\n"});
    }
    return {agreed(host, cl), 0};
  }
  return {};
}

bool swap_back_cache(const mirror_options& options, std::FILE* out) {
  const char* log_path = options.log_path;
  if (options.cache_mode == cache_use::none || !cache_pair_exists(log_path) ||
      !old_pair_exists(log_path)) {
    return true;
  }
  if (file_size(join_path(log_path, old_dat).c_str()) <=
      file_size(join_path(log_path, new_dat).c_str())) {
    return true;
  }
  remove_under(log_path, new_dat);
  remove_under(log_path, new_ndx);
  return old_pair_to_new_names(log_path, out);
}

}  // namespace corvane
