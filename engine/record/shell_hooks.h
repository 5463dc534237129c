// The host call-backs.
//
// The engine opens no window and asks nothing directly: everything its host
// must see or decide passes through these six call-backs, bound once by the
// host before engine_main is called and never changed during a run.  All of
// them run on the engine's only thread and block it.  Texts returned by
// ask_yes_no and ask_link belong to the host and stay valid until the same
// call-back is called again.  A call-back left null behaves like the
// non-interactive host: refresh and check_page answer 1, ask_yes_no answers
// nothing (yes) and ask_link the empty text (ignore the link).
#pragma once

#include <cstddef>

namespace corvane {

// Capacity of prompt_text.  A start-up question quotes a whole remembered
// command line (up to 8191 characters) besides its own lines.
inline constexpr std::size_t prompt_text_size = 16384;

// The one shared text in which the engine assembles a question before it
// asks its host (through ask_yes_no or ask_link).  Writers empty it first
// and fill it only with copy_text / append_text.  A host may read it while
// a call-back runs; after the run's end it holds "TRANSFER DONE\r\n" when
// control mode was on.
extern char prompt_text[prompt_text_size];

struct transfer_slot;

struct shell_hooks {
  // Once, just before the crawl starts.  Answer ignored.
  void (*mirror_start_hook)() = nullptr;
  // At every poll step while the crawl waits for a transfer (and while it
  // waits for its start time, with active = -1).  0 asks the crawl to stop.
  // The host may read the slots but must not change them.
  int (*refresh)(const transfer_slot* slots, int slot_count, int link_count,
                 long long byte_total, int elapsed_seconds, int active) = nullptr;
  // Before each HTML page is scanned; 0 skips the page.
  int (*check_page)(const char* body, int size, const char* address,
                    const char* path) = nullptr;
  // A start-up question; null or empty is yes, "N"/"NO"/"NON" are no.
  const char* (*ask_yes_no)(const char* question) = nullptr;
  // The semi-automatic wizard's question about one link ("host/path").
  const char* (*ask_link)(const char* link) = nullptr;
  // Once, after the end message.  Answer ignored.
  void (*mirror_end_hook)() = nullptr;
};

// Binds the table used by every later engine_main call.
void bind_shell_hooks(const shell_hooks& hooks);

// The table in force (all entries may be null).
const shell_hooks& bound_shell_hooks();

// Wrappers that apply the defaults of a null entry.
void call_mirror_start_hook();
int call_refresh(const transfer_slot* slots, int slot_count, int link_count,
                 long long byte_total, int elapsed_seconds, int active);
int call_check_page(const char* body, int size, const char* address, const char* path);
const char* call_ask_yes_no(const char* question);
const char* call_ask_link(const char* link);
void call_mirror_end_hook();

}  // namespace corvane
