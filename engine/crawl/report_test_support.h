// Helpers shared by the report, control and screen tests: a clock the
// test sets, a pipe standing in for standard input and slots filled by
// hand (temporary directories and whole files come from tests/support).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/common/text.h"
#include "engine/transfer/clock.h"
#include "engine/transfer/slots.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing {

// The value engine_clock returns while a manual_clock lives.
inline double manual_clock_now = 0;

class manual_clock {
 public:
  explicit manual_clock(double start) {
    manual_clock_now = start;
    set_engine_clock_source([] { return manual_clock_now; });
  }
  ~manual_clock() { set_engine_clock_source(nullptr); }
  manual_clock(const manual_clock&) = delete;
  manual_clock& operator=(const manual_clock&) = delete;
  void set(double now) { manual_clock_now = now; }
};

// A pipe whose read end is a stream, as standard input would be.
class input_pipe {
 public:
  input_pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_ = ::fdopen(fds[0], "r");
      write_fd_ = fds[1];
    }
  }
  ~input_pipe() {
    close_writer();
    if (read_) std::fclose(read_);
  }
  input_pipe(const input_pipe&) = delete;
  input_pipe& operator=(const input_pipe&) = delete;
  std::FILE* stream() const { return read_; }
  bool send(const std::string& bytes) {
    return write_fd_ >= 0 &&
           ::write(write_fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void close_writer() {
    if (write_fd_ >= 0) ::close(write_fd_);
    write_fd_ = -1;
  }

 private:
  std::FILE* read_ = nullptr;
  int write_fd_ = -1;
};

// Puts a slot into state with host, path and sizes, as a transfer would.
inline void fill_slot(transfer_slot& slot, slot_state state, const char* host, const char* path,
                      int size, int content_length, int status_code = 200) {
  set_state(slot, state);
  copy_text(slot.host, host);
  copy_text(slot.path, path);
  slot.block.size = size;
  slot.block.content_length = content_length;
  slot.block.status_code = status_code;
}

}  // namespace corvane::testing
