// corvane::read_arguments of the public header: the option letters of an
// argument vector read as a run reads them, without the run.
#include <cstdio>

#include "corvane/corvane.h"
#include "engine/common/files.h"
#include "engine/options/command_line.h"

namespace corvane {
namespace {

// Everything written to out, from its start.
std::string text_of(std::FILE* out) {
  std::string text;
  if (!out) return text;
  std::fflush(out);
  std::rewind(out);
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
  return text;
}

}  // namespace

bool read_arguments(const std::vector<std::string>& args, run_settings& settings,
                    std::string& messages) {
  messages.clear();
  command_line cl;
  cl.args = args;
  if (cl.args.empty()) cl.args.emplace_back("corvane");
  // The messages go to an unnamed temporary file, and the input a paged
  // text would read is empty: nothing reaches the caller's streams.
  unique_file out(std::tmpfile());
  unique_file in(std::tmpfile());
  if (!out || !in) return false;
  const parse_result parsed = parse_command_line(cl, nullptr, out.get(), in.get());
  messages = text_of(out.get());
  if (parsed.outcome != parse_outcome::proceed) return false;
  settings.options = cl.options;
  settings.url_list = cl.url_list;
  settings.max_depth = cl.max_depth;
  return true;
}

}  // namespace corvane
