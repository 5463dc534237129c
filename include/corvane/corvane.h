// The Corvane engine as its hosts see it.
//
// A host (the console program, the window shell) fills a shell_hooks table
// with its call-backs and a user pointer, makes a session with it and runs
// the session on an argument vector, as a command-line user would type it.
// Everything else the engine needs comes from that vector and the optional
// "config" file in the current directory.  During a run the engine reports
// through the call-backs only, on the caller's thread: the progress of the
// transfers arrives as a progress_snapshot, never as the engine's own
// records.  This is the one header a host includes.
#pragma once

#include <cstddef>
#include <memory>

namespace corvane {

// What one transfer is doing.  The values are those of the tracking
// report and the control mode's status block.
enum class transfer_phase : int {
  free = -1,             // nothing in it
  finished = 0,          // the result waits to be taken
  receiving = 1,         // receiving the body
  reading_headers = 99,  // request sent, reading the response headers
  connecting = 100,      // connection under way
};

// One transfer of the crawl's slot array, as it stands during a refresh.
struct transfer_progress {
  transfer_phase phase = transfer_phase::free;
  const char* save_name = "";  // file the body goes to; valid during the call
  int status_code = -1;        // HTTP code; -1 before a status line or on failure
  int size = 0;                // bytes received so far (or of the finished body)
  int content_length = -1;     // announced length; -1 unknown
};

// The progress handed to refresh.  transfers lists every slot of the
// crawl in slot order (free ones included), or none while the crawl waits
// for its start time of day.
struct progress_snapshot {
  const transfer_progress* transfers = nullptr;
  int transfer_count = 0;
  int link_count = 0;          // entries of the link table
  long long byte_total = 0;    // written to saved files plus received so far
  int elapsed_seconds = 0;     // since the crawl started; while waiting, seconds still to wait
  int active = 0;              // transfers still running; -1 while waiting for the start time
};

// The host's call-backs.  Each one receives the table's user pointer
// first.  All of them run on the caller's thread inside session::run and
// block the engine while they run; none may start a second run.  Texts
// returned by ask_yes_no and ask_link belong to the host and stay valid
// until the same call-back is called again.  A call-back left null behaves
// like the non-interactive host: refresh and check_page answer 1,
// ask_yes_no answers nothing (yes) and ask_link the empty text (ignore the
// link).
struct shell_hooks {
  void* user = nullptr;
  // Once, just before the crawl starts.
  void (*mirror_start_hook)(void* user) = nullptr;
  // At every poll step while the crawl waits for a transfer, and while it
  // waits for its start time.  0 asks the crawl to stop.
  int (*refresh)(void* user, const progress_snapshot& progress) = nullptr;
  // Before each HTML page is scanned; 0 skips the page.
  int (*check_page)(void* user, const char* body, int size, const char* address,
                    const char* path) = nullptr;
  // A start-up question; a null or empty answer is yes, "N"/"NO"/"NON"
  // (any letter case) are no.
  const char* (*ask_yes_no)(void* user, const char* question) = nullptr;
  // The semi-automatic wizard's question about one link: the whole
  // question text and the link itself ("host/path").
  const char* (*ask_link)(void* user, const char* question, const char* link) = nullptr;
  // Once, after the end message.
  void (*mirror_end_hook)(void* user) = nullptr;
};

// One engine for one host: the bound call-backs and the text in which
// questions are put together.  Runs follow one another; a session is used
// from one thread, and separate sessions share nothing.
class session {
 public:
  explicit session(const shell_hooks& hooks = {});
  ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Runs the engine on argv[0..argc-1] (argv[0] is the program name, shown
  // in the usage text).  Returns -1 after an error message, 0 after a run
  // (or a declined start-up question, or "q" at the usage text's paging
  // prompt), and a positive value after the usage text.  Throws nothing:
  // memory that runs out outside the crawl prints "Error, not enough
  // memory" and gives -1.
  [[nodiscard]] int run(int argc, char** argv);

  // The last question put together (valid until the next run or
  // question); after a run in control mode it holds "TRANSFER DONE\r\n".
  [[nodiscard]] const char* prompt_text() const;

  struct state;

 private:
  std::unique_ptr<state> state_;
};

}  // namespace corvane
