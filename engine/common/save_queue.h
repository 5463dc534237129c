// Saves of whole files handed to one writer thread, so that the poll
// loop's thread does not wait on the kernel for each file's creation,
// write and rename.
//
// The loop stays the one place that decides: it queues a save with the
// bytes it owns no longer, and it takes the outcomes back, in the order
// the saves were queued, when it asks (collect) or when it must know
// them all (drain).  The writer only writes: it has its own
// made_directories (the owner's roots), and a failure there that must
// stop the run is handed to the owner's made_directories when the
// outcomes are taken, the first one only, as made_directories keeps it.
// The files are written as save_page_copy-like work decides, under a
// temporary name and renamed when whole, so a kill at any moment leaves
// whole files only.
//
// The queue holds at most queue_files saves or queue_bytes bytes; a save
// beyond that waits for the writer, as a save on the loop's thread would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/common/files.h"

namespace corvane {

class save_queue {
 public:
  // The work of one save: writes bytes at path through made; true when
  // the file was saved.  Runs on the writer thread.
  using save_work = std::function<bool(made_directories& made, const std::string& path,
                                       const std::string& bytes)>;
  // What became of one save, for the loop.
  struct outcome {
    std::string path;
    long long counted = 0;  // what the loop gave with the save
    bool saved = false;
  };

  static constexpr std::size_t queue_files = 256;
  static constexpr std::size_t queue_bytes = 8u << 20;

  // owner: the loop's directories, whose roots the writer takes and which
  // receive the writer's failure.  work: what each save does.
  save_queue(made_directories& owner, save_work work);
  // Waits for the saves queued and ends the writer; their failure still
  // reaches the owner.
  ~save_queue();
  save_queue(const save_queue&) = delete;
  save_queue& operator=(const save_queue&) = delete;

  // Queues the save of bytes at path; counted comes back in its outcome.
  // Blocks while the queue is full.  The writer starts with the first
  // save.  false when no thread could be started: the save was then done
  // here, its outcome queued likewise.
  bool submit(std::string path, std::string bytes, long long counted);

  // The outcomes of the saves finished so far, oldest first, appended to
  // done; never blocks for a save.
  void collect(std::deque<outcome>& done);
  // Waits until every queued save is finished, then collect.
  void drain(std::deque<outcome>& done);

  // Saves queued whose outcome was not collected yet.
  [[nodiscard]] std::size_t pending() const;

 private:
  struct job {
    std::string path;
    std::string bytes;
    long long counted = 0;
  };
  void run_writer();
  void move_outcomes_locked(std::deque<outcome>& done);

  made_directories& owner_;
  save_work work_;
  made_directories writer_made_;  // the writer's alone while it runs

  mutable std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable wake_loop_;
  std::deque<job> jobs_;
  std::size_t queued_bytes_ = 0;
  bool busy_ = false;  // the writer holds a job taken from jobs_
  std::deque<outcome> outcomes_;
  file_failure failure_;  // the writer's, until the loop takes it
  bool stopping_ = false;
  std::thread writer_;
};

// Blocks every signal on the calling thread, so that a signal meant to cut
// the loop thread's wait (a stop asked for) is never taken by the writer.
// Platform layer.
void keep_signals_off_this_thread();

}  // namespace corvane
