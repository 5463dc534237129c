// Saves of whole files handed to a few writer threads, so that the poll
// loop's thread does not wait on the kernel for each file's creation,
// write and rename.
//
// The loop stays the one place that decides: it queues a save with the
// bytes it owns no longer, and it takes the outcomes back, in the order
// the saves were queued, when it asks (collect) or when it must know
// them all (drain).  The writers only write.  Each has its own
// made_directories (the owner's roots) and its own copy of the work, and
// takes every save of the directories given to it, so that two saves of
// one file are never written at once nor out of order, and each writer
// keeps its directory open for the files that follow.  A failure there
// that must stop the run is handed to the owner's made_directories with
// the outcome of the save that met it, so the first in the order of the
// saves is the one made_directories keeps.
// The files are written as save_page_copy-like work decides, under a
// temporary name and renamed when whole, so a kill at any moment leaves
// whole files only.
//
// The queue holds at most queue_files saves or queue_bytes bytes; a save
// beyond that waits for the writers, as a save on the loop's thread
// would, until they have written half of it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/common/files.h"
#include "engine/common/worker_thread.h"

namespace corvane {

class save_queue {
 public:
  // The work of one save: writes bytes at path through made; true when
  // the file was saved.  Runs on a writer thread.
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
  // Directories are told apart by the kernel's locks: writers of
  // different directories run side by side, and three keep a crawl of
  // small pages from waiting on the disk.
  static constexpr std::size_t writer_count = 3;

  // owner: the loop's directories, whose roots the writers take and which
  // receive their failure.  work: what each save does.
  save_queue(made_directories& owner, save_work work);
  // Waits for the saves queued and ends the writers; their failure still
  // reaches the owner.
  ~save_queue();
  save_queue(const save_queue&) = delete;
  save_queue& operator=(const save_queue&) = delete;

  // Queues the save of bytes at path; counted comes back in its outcome.
  // Blocks while the queue is full.  A writer starts with the first save
  // given to it.  false when no thread could be started: the save was
  // then done here, its outcome queued likewise.
  bool submit(std::string path, std::string bytes, long long counted);

  // The outcomes of the saves finished so far, oldest first, appended to
  // done, up to the first save not finished yet; never blocks for a save.
  void collect(std::deque<outcome>& done);
  // Waits until every queued save is finished, then collect.
  void drain(std::deque<outcome>& done);

  // Saves queued whose outcome was not collected yet.
  [[nodiscard]] std::size_t pending() const;

 private:
  struct job {
    std::uint64_t number = 0;  // its place in the order of the saves
    std::string path;
    std::string bytes;
    long long counted = 0;
  };
  // One save's place among the outcomes, filled when written.
  struct result {
    outcome done;
    file_failure failure;  // the one it met that stops the run, or empty
    bool finished = false;
  };
  struct writer {
    explicit writer(save_work w) : work(std::move(w)) {}
    save_work work;
    made_directories made;  // this writer's alone while it runs
    std::deque<job> jobs;
    bool failure_handed = false;  // its made's failure went with an outcome
    worker_thread thread;
  };

  [[nodiscard]] std::size_t writer_of(std::string_view path) const;
  [[nodiscard]] bool room_locked() const;
  [[nodiscard]] bool half_empty_locked() const;
  void run_writer(writer& w);
  void finish_locked(writer& w, const job& done, bool saved);
  void move_outcomes_locked(std::deque<outcome>& done);

  made_directories& owner_;
  std::array<std::unique_ptr<writer>, writer_count> writers_;

  mutable std::mutex mutex_;
  std::condition_variable wake_loop_;
  bool loop_waits_ = false;      // the loop waits for room or for the end
  bool waits_for_all_ = false;   // for the end: every save written
  std::size_t queued_files_ = 0;  // handed over, not written yet
  std::size_t queued_bytes_ = 0;
  std::uint64_t next_number_ = 0;
  std::uint64_t first_number_ = 0;  // the number of results_.front()
  std::deque<result> results_;  // from the oldest save not collected yet
};

}  // namespace corvane
