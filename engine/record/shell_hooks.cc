#include "engine/record/shell_hooks.h"

namespace corvane {

char prompt_text[prompt_text_size] = {};

namespace {
shell_hooks& hooks_in_force() {
  static shell_hooks hooks;
  return hooks;
}
}  // namespace

void bind_shell_hooks(const shell_hooks& hooks) { hooks_in_force() = hooks; }
const shell_hooks& bound_shell_hooks() { return hooks_in_force(); }

void call_mirror_start_hook() {
  if (hooks_in_force().mirror_start_hook) hooks_in_force().mirror_start_hook();
}

int call_refresh(const transfer_slot* slots, int slot_count, int link_count,
                 long long byte_total, int elapsed_seconds, int active) {
  auto fn = hooks_in_force().refresh;
  return fn ? fn(slots, slot_count, link_count, byte_total, elapsed_seconds, active) : 1;
}

int call_check_page(const char* body, int size, const char* address, const char* path) {
  auto fn = hooks_in_force().check_page;
  return fn ? fn(body, size, address, path) : 1;
}

const char* call_ask_yes_no(const char* question) {
  auto fn = hooks_in_force().ask_yes_no;
  return fn ? fn(question) : nullptr;
}

const char* call_ask_link(const char* link) {
  auto fn = hooks_in_force().ask_link;
  return fn ? fn(link) : "";
}

void call_mirror_end_hook() {
  if (hooks_in_force().mirror_end_hook) hooks_in_force().mirror_end_hook();
}

}  // namespace corvane
