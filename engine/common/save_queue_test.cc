/*
 * Runs a save_queue against a real temporary directory and checks what its writers leave on disk,
 * in the outcomes and in the shared made_directories. Each save given to submit is carried out by
 * the work function passed to the constructor, on a writer thread, and its outcome comes back
 * through collect or drain in submission order. Symbolic links planted in the mirror make chosen
 * saves fail, and the first failure stays in made_.
 */
#include "engine/common/save_queue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class SaveQueueTest : public testing::temp_dir_test {
 protected:
  SaveQueueTest() : temp_dir_test("save-queue") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    root_ = at("mirror") + "/";
    made_.set_roots(root_, root_ + "logs/");
  }

  // The work the crawl gives: a whole file through its temporary name.
  static save_queue::save_work plain_save() {
    return [](made_directories& made, const std::string& path, const std::string& bytes) {
      return save_buffer(made, bytes.data(), bytes.size(), path.c_str()) == 0;
    };
  }

  std::string root_;
  // As a fixture member it outlives any queue made in a test body, so failure() can still be read
  // after the queue has ended.
  made_directories made_;
};

TEST_F(SaveQueueTest, OutcomesComeBackInTheOrderOfTheSaves) {
  constexpr int files = 600;  // more than the queue holds at once
  std::deque<save_queue::outcome> done;
  {
    save_queue queue(made_, plain_save());
    for (int i = 0; i < files; ++i) {
      // Seven directories spread the saves, so save 8 (d1) may finish before save 7 (d0), yet its
      // outcome must still come second.
      const std::string path = root_ + "d" + std::to_string(i % 7) + "/p" + std::to_string(i);
      ASSERT_TRUE(queue.submit(path, "page " + std::to_string(i), 1000 + i));
      // Collecting along the way takes whatever is finished; done keeps growing, and the final
      // drain adds the rest behind it.
      if (i % 50 == 0) queue.collect(done);
    }
    queue.drain(done);
    EXPECT_EQ(queue.pending(), 0u);
  }
  ASSERT_EQ(done.size(), static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) {
    const std::string path = root_ + "d" + std::to_string(i % 7) + "/p" + std::to_string(i);
    SCOPED_TRACE(path);
    EXPECT_EQ(done[static_cast<std::size_t>(i)].path, path);
    // The number differs for each save, so an outcome paired with another save's data would show
    // here.
    EXPECT_EQ(done[static_cast<std::size_t>(i)].counted, 1000 + i);
    EXPECT_TRUE(done[static_cast<std::size_t>(i)].saved);
    EXPECT_EQ(testing::read_file(path), "page " + std::to_string(i));
    EXPECT_FALSE(fs::exists(path + ".lkv-part"));
  }
  EXPECT_EQ(made_.failure(), nullptr);
}

TEST_F(SaveQueueTest, AFailureStopsTheRunOnceAndTheOtherSavesGoOn) {
  // Two links planted in the mirror: both saves through them fail, and
  // only the first failure is the run's.
  fs::create_directories(at("outside"));
  fs::create_directories(root_);
  fs::create_directory_symlink(at("outside"), root_ + "first");
  fs::create_directory_symlink(at("outside"), root_ + "second");
  std::deque<save_queue::outcome> done;
  save_queue queue(made_, plain_save());
  ASSERT_TRUE(queue.submit(root_ + "a.html", "a", 1));
  ASSERT_TRUE(queue.submit(root_ + "first/b.html", "b", 2));
  ASSERT_TRUE(queue.submit(root_ + "c.html", "c", 3));
  ASSERT_TRUE(queue.submit(root_ + "second/d.html", "d", 4));
  queue.drain(done);
  ASSERT_EQ(done.size(), 4u);
  EXPECT_TRUE(done[0].saved);
  EXPECT_FALSE(done[1].saved);
  EXPECT_TRUE(done[2].saved);
  EXPECT_FALSE(done[3].saved);
  // Failing is not enough: nothing may have been written through the links either.
  EXPECT_TRUE(fs::is_empty(at("outside")));
  EXPECT_EQ(testing::read_file(root_ + "c.html"), "c");
  ASSERT_NE(made_.failure(), nullptr);
  // The failure kept is that of the earliest save submitted, first/b.html, whichever of the two
  // bad saves a writer reached first.
  EXPECT_EQ(made_.failure()->text(),
            "can not write " + root_ + "first/b.html: " + root_ + "first is a symbolic link");
  // Taken once: nothing new comes with a later collect.
  done.clear();
  queue.collect(done);
  EXPECT_TRUE(done.empty());
}

TEST_F(SaveQueueTest, AFailureKeptBeforeTheWriterIsNotReplaced) {
  // Noted before the queue exists, so the later failure of link/x.html finds the place taken and
  // shows only in its outcome.
  made_.note_failure(root_ + "earlier", EIO, true);
  fs::create_directories(at("outside"));
  fs::create_directories(root_);
  fs::create_directory_symlink(at("outside"), root_ + "link");
  std::deque<save_queue::outcome> done;
  save_queue queue(made_, plain_save());
  ASSERT_TRUE(queue.submit(root_ + "link/x.html", "x", 1));
  queue.drain(done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0].saved);
  ASSERT_NE(made_.failure(), nullptr);
  EXPECT_EQ(made_.failure()->path, root_ + "earlier");
}

TEST_F(SaveQueueTest, EndingTheQueueFinishesEverySaveHandedOver) {
  fs::create_directories(at("outside"));
  fs::create_directories(root_);
  fs::create_directory_symlink(at("outside"), root_ + "link");
  {
    save_queue queue(made_, plain_save());
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(queue.submit(root_ + "e/p" + std::to_string(i), std::string(3000, 'x'), 0));
    }
    // Submitted last and never collected, so its failure can reach made_ only through the queue's
    // own end.
    ASSERT_TRUE(queue.submit(root_ + "link/last", "y", 0));
    // No drain: the end of the queue waits for the writer.
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(fs::file_size(root_ + "e/p" + std::to_string(i)), 3000u) << i;
  }
  ASSERT_NE(made_.failure(), nullptr);
  EXPECT_EQ(made_.failure()->path, root_ + "link/last");
}

TEST_F(SaveQueueTest, TheWriterRunsOffTheSubmittingThread) {
  const std::thread::id loop = std::this_thread::get_id();
  // Starts as true so that the test also fails if the work never runs.
  bool on_loop = true;
  std::deque<save_queue::outcome> done;
  save_queue queue(made_, [&](made_directories&, const std::string&, const std::string&) {
    on_loop = std::this_thread::get_id() == loop;
    return true;
  });
  ASSERT_TRUE(queue.submit(root_ + "p", "x", 0));
  queue.drain(done);
  ASSERT_EQ(done.size(), 1u);
  // drain's lock orders the writer's store before this read.
  EXPECT_FALSE(on_loop);
}

TEST_F(SaveQueueTest, EachDirectoryHasOneWriterAndDirectoriesShareTheWork) {
  // Saves of one file must never run at once nor overtake each other;
  // saves of different directories may run side by side.
  std::mutex seen_mutex;
  std::map<std::string, std::set<std::thread::id>> threads_of_dir;
  std::set<std::thread::id> threads;
  const save_queue::save_work plain = plain_save();
  std::deque<save_queue::outcome> done;
  {
    save_queue queue(made_, [&](made_directories& made, const std::string& path,
                                const std::string& bytes) {
      {
        // Several writers call this at once, so the containers need the lock; it is let go before
        // the save, since holding it would force the saves to run one by one.
        std::lock_guard<std::mutex> lock(seen_mutex);
        // The key is the path up to its last slash: "d3/same.html" under the root is counted under
        // "d3".
        threads_of_dir[path.substr(0, path.rfind('/'))].insert(std::this_thread::get_id());
        threads.insert(std::this_thread::get_id());
      }
      return plain(made, path, bytes);
    });
    for (int round = 0; round < 4; ++round) {
      for (int dir = 0; dir < 30; ++dir) {
        const std::string path = root_ + "d" + std::to_string(dir) + "/same.html";
        ASSERT_TRUE(queue.submit(path, "round " + std::to_string(round), round));
      }
    }
    queue.drain(done);
  }
  // 4 rounds of 30 directories. The queue has ended by now, so the containers are read without the
  // lock.
  ASSERT_EQ(done.size(), 120u);
  for (int dir = 0; dir < 30; ++dir) {
    const std::string path = root_ + "d" + std::to_string(dir) + "/same.html";
    // All four rounds write the same file, so an earlier round overtaking the last would leave its
    // text here.
    EXPECT_EQ(testing::read_file(path), "round 3") << path;
    EXPECT_EQ(threads_of_dir[root_ + "d" + std::to_string(dir)].size(), 1u) << path;
  }
  EXPECT_GT(threads.size(), 1u);
  EXPECT_LE(threads.size(), save_queue::writer_count);
}

}  // namespace
}  // namespace corvane
