/*
 * Forwards the engine's calls to the host's table along with hooks_.user, and supplies a default
 * answer where an entry is null.
 */
#include "engine/record/shell_hooks.h"

namespace corvane {

// make_unique zero-fills the buffer, so prompt_text is an empty, terminated string from the start.
engine_host::engine_host(const shell_hooks& hooks)
    : hooks_(hooks), prompt_(std::make_unique<char[]>(prompt_text_size)) {}

void engine_host::mirror_start() {
  if (hooks_.mirror_start_hook) hooks_.mirror_start_hook(hooks_.user);
}

int engine_host::refresh(const progress_snapshot& progress) {
  // The stop flag is read after the call-back, so a stop requested inside it already turns this
  // answer into 0.
  const int answer = hooks_.refresh ? hooks_.refresh(hooks_.user, progress) : 1;
  // A stop the host asked for ends every wait that refreshes it.
  return stop_requested() ? 0 : answer;
}

int engine_host::check_page(const char* body, int size, const char* address, const char* path) {
  return hooks_.check_page ? hooks_.check_page(hooks_.user, body, size, address, path) : 1;
}

const char* engine_host::ask_yes_no() {
  return hooks_.ask_yes_no ? hooks_.ask_yes_no(hooks_.user, prompt_.get()) : nullptr;
}

const char* engine_host::ask_link(const char* link) {
  return hooks_.ask_link ? hooks_.ask_link(hooks_.user, prompt_.get(), link) : "";
}

void engine_host::mirror_end() {
  if (hooks_.mirror_end_hook) hooks_.mirror_end_hook(hooks_.user);
}

}  // namespace corvane
