// Control mode driven through a pipe standing in for standard input.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/crawl/control.h"
#include "engine/crawl/report_test_support.h"
#include "engine/links/filters.h"

namespace corvane {
namespace {

using testing::fill_slot;
using testing::input_pipe;
using testing::manual_clock;
using testing::read_file;
using testing::temp_dir;
using testing::read_stream;

constexpr double start = 100;

// A crawl of 7 links and 5000 bytes, 10 seconds old, with a running
// transfer in slot 0, a finished one in slot 1 and a connecting one in
// slot 2; accept filters "*.gif" and "www.a.com/*", no refuse filter.
class ControlStep : public ::testing::Test {
 protected:
  void SetUp() override {
    slots = make_slot_array(4);
    ASSERT_NE(slots, nullptr);
    fill_slot(slots[0], slot_state::receiving, "www.a.com", "/a.html", 300, 1000);
    slots[0].block.body = allocate_body(300);
    fill_slot(slots[1], slot_state::finished, "www.b.com", "/b.html", 50, 50);
    fill_slot(slots[2], slot_state::connecting, "www.c.com", "/c.html", 0, -1, -1);
    ASSERT_TRUE(accept.allocate(32));
    ASSERT_TRUE(refuse.allocate(32));
    accept.add("*.gif");
    accept.add("www.a.com/*");
    progress.slots = slots.get();
    progress.slot_count = 4;
    progress.current_slot = 0;
    progress.link_count = 7;
    progress.bytes_overall = 5000;
    progress.start_time = start;
    progress.accept = &accept;
    progress.refuse = &refuse;
    options.control_mode = 1;
    copy_text(options.log_path, dir.dir());
    start_report_timers(state, start);
    output = std::tmpfile();
    ASSERT_NE(output, nullptr);
  }
  void TearDown() override {
    if (output) std::fclose(output);
  }
  // One step; the answers written by it.
  std::string step(control_result expected = control_result::go_on) {
    const std::size_t before = read_stream(output).size();
    EXPECT_EQ(control_step(made, state, progress, options, in.stream(), output), expected);
    return read_stream(output).substr(before);
  }

  // Makes the output /dev/full and the error log a temporary file, which
  // it returns (null when either could not be had).
  std::FILE* fail_output_and_catch_errors() {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) {
      ADD_FAILURE() << "/dev/full is not the device that fails every write";
      return nullptr;
    }
    std::fclose(output);
    output = std::fopen("/dev/full", "w");
    if (!output) return nullptr;
    options.error_log = std::tmpfile();
    return options.error_log;
  }

  manual_clock clock{start + 10};
  temp_dir dir;
  std::unique_ptr<transfer_slot[]> slots;
  filter_list accept;
  filter_list refuse;
  crawl_progress progress;
  mirror_options options;
  made_directories made;
  report_state state;
  input_pipe in;
  std::FILE* output = nullptr;
};

TEST_F(ControlStep, AnswersEachCommand) {
  const struct {
    const char* input;
    int current_slot;
    const char* answer;
  } rows[] = {
      {"?\n", 0, "WAIT\n"},
      {"?\n", 1, "READY\n"},
      {"?\n", -1, "READY\n"},
      {"f\n", 0, "WAIT /a.html\n"},
      {"f\n", 1, "READY /b.html\n"},
      {"A\n", 0, "*.gif www.a.com/* \n"},
      {"F\n", 0, "\n"},
      {"#l\n", 0, "7\n"},
      {"#r\n", 0, "500\n"},
      {"#s\n", 0, "2\n"},
      {"@hello there\n", 0, "hello there\n"},
      {"@\n", 0, ""},          // a one-character line is a command, and "@" none
      {"hello\n", 0, ""},      // longer lines without "@" are ignored
      {"zz\n", 0, ""},
      {"#x\n", 0, ""},
      {"\n\n#l\n", 0, "7\n"},  // empty lines are skipped
      {"?\r\n#l\r\n", 0, "WAIT\n7\n"},
      {"I+\n#s\n", 0, "2\n"},
  };
  for (const auto& r : rows) {
    report_state fresh;
    start_report_timers(fresh, start + 10);  // no status block in these rows
    progress.current_slot = r.current_slot;
    input_pipe pipe;
    ASSERT_TRUE(pipe.send(r.input));
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(control_step(made, fresh, progress, options, pipe.stream(), out),
              control_result::go_on)
        << "input '" << r.input << "'";
    EXPECT_EQ(read_stream(out), r.answer) << "input '" << r.input << "'";
    std::fclose(out);
  }
}

TEST_F(ControlStep, AcceptWithoutFiltersIsOnlyALineEnd) {
  filter_list none;
  ASSERT_TRUE(none.allocate(32));
  progress.accept = &none;
  state.control_time = start + 10;
  ASSERT_TRUE(in.send("A\n"));
  EXPECT_EQ(step(), "\n");
}

TEST_F(ControlStep, PartialLineWaitsForItsEndWithoutBlocking) {
  state.control_time = start + 10;
  ASSERT_TRUE(in.send("#"));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(step(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  ASSERT_TRUE(in.send("l\n"));
  EXPECT_EQ(step(), "7\n");
}

TEST_F(ControlStep, LastLineWithoutLineEndCountsAtTheEndOfInput) {
  state.control_time = start + 10;
  ASSERT_TRUE(in.send("#l"));
  in.close_writer();
  EXPECT_EQ(step(), "7\n");
  EXPECT_TRUE(state.input_ended);
  EXPECT_EQ(step(), "");
}

TEST_F(ControlStep, ExitRequestLetsLaterCommandsRun) {
  state.control_time = start + 10;
  ASSERT_TRUE(in.send("X!\n#l\n"));
  EXPECT_EQ(step(control_result::exit_asked), "7\n");
  EXPECT_EQ(step(), "");  // the request is the crawl loop's to keep
}

TEST_F(ControlStep, StopAtOnceIgnoresTheRest) {
  ASSERT_TRUE(in.send("#l\nK!\n#s\n"));
  EXPECT_EQ(step(control_result::stop_now), "7\n");  // no "2" and no status block
}

TEST_F(ControlStep, SingleLettersAreNoExitOrStop) {
  state.control_time = start + 10;
  ASSERT_TRUE(in.send("X\nK\nX?\n"));
  EXPECT_EQ(step(), "");
}

TEST_F(ControlStep, StatusBlockOncePerSecond) {
  const std::string block =
      "TIME 11\r\nTOTAL 5000\r\nRATE 454\r\nSOCKET 2\r\nLINK 7\r\nINMEM 300\r\n"
      "WAIT \"www.a.com/a.html\" 300 1000 \r\nCONNECT \r\n"
      "READY \"www.b.com/b.html\" 50 50 \r\n\r\n";
  state.control_time = start + 10;
  clock.set(start + 10.5);
  EXPECT_EQ(step(), "");
  clock.set(start + 11);
  EXPECT_EQ(step(), block);
  clock.set(start + 11.9);
  EXPECT_EQ(step(), "");
  clock.set(start + 12.1);
  EXPECT_NE(step().find("TIME 12\r\n"), std::string::npos);
}

TEST_F(ControlStep, InfoOffSuppressesTheBlockForOneStep) {
  ASSERT_TRUE(in.send("I-\n"));
  clock.set(start + 2);
  EXPECT_EQ(step(), "");
  EXPECT_EQ(state.control_time, start + 2);
  clock.set(start + 3.5);
  EXPECT_EQ(step().rfind("TIME 3\r\nTOTAL 5000\r\nRATE 1666\r\n", 0), 0u);
}

TEST_F(ControlStep, AutopsyIsAnsweredByIsalive) {
  std::ofstream(dir.path() / "lkv-autopsy") << "";
  ASSERT_TRUE(in.send("I-\n"));
  clock.set(start + 11);
  EXPECT_EQ(step(), "");  // nothing on the output, even with the file asked for
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "lkv-autopsy"));
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "lkv-isalive"));
  const std::string isalive = read_file(dir.path() / "lkv-isalive");
  EXPECT_EQ(isalive.rfind("TIME 11\r\nTOTAL 5000\r\n", 0), 0u) << isalive;
  EXPECT_EQ(isalive.substr(isalive.size() - 5), " \r\n\r\n") << isalive;

  // Without a new request the block goes back to the output.
  std::filesystem::remove(dir.path() / "lkv-isalive");
  clock.set(start + 12);
  EXPECT_NE(step().find("TIME 12\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "lkv-isalive"));
}

// /dev/full takes every write and fails it with ENOSPC once the stream
// flushes: the answers are lost, which is said once, and the walk ends.
TEST_F(ControlStep, AnOutputThatFailsIsReportedOnceAndEndsTheWalk) {
  std::FILE* error_log = fail_output_and_catch_errors();
  ASSERT_NE(error_log, nullptr);
  state.control_time = start + 10;
  ASSERT_TRUE(in.send("@hello\n"));
  EXPECT_EQ(control_step(made, state, progress, options, in.stream(), output),
            control_result::exit_asked);
  EXPECT_TRUE(state.output_failed);
  // Later steps neither write nor report again, whatever arrives.
  ASSERT_TRUE(in.send("#l\n@again\n"));
  clock.set(start + 20);
  EXPECT_EQ(control_step(made, state, progress, options, in.stream(), output),
            control_result::go_on);
  const std::string errors = read_stream(error_log);
  const std::string line = "Error: the control answers can not be written: ";
  EXPECT_EQ(errors.find(line), errors.rfind(line)) << errors;
  EXPECT_NE(errors.find(line + std::strerror(ENOSPC) + "\r\n"), std::string::npos) << errors;
  std::fclose(error_log);
}

// A status block that no longer fits is a failed output too.
TEST_F(ControlStep, AStatusBlockThatFailsIsReported) {
  std::FILE* error_log = fail_output_and_catch_errors();
  ASSERT_NE(error_log, nullptr);
  clock.set(start + 11);
  EXPECT_EQ(control_step(made, state, progress, options, in.stream(), output),
            control_result::exit_asked);
  EXPECT_NE(read_stream(error_log).find("Error: the control answers can not be written"),
            std::string::npos);
  std::fclose(error_log);
}

TEST_F(ControlStep, NothingWithoutControlMode) {
  options.control_mode = 0;
  ASSERT_TRUE(in.send("#l\n"));
  clock.set(start + 20);
  EXPECT_EQ(step(), "");
  options.control_mode = 1;
  EXPECT_EQ(step().rfind("7\nTIME 20\r\n", 0), 0u);  // the command waited in the pipe
}

TEST_F(ControlStep, WithoutSlots) {
  progress.slots = nullptr;
  progress.slot_count = 0;
  progress.current_slot = -1;
  ASSERT_TRUE(in.send("?\nf\n#s\n"));
  clock.set(start + 10.2);  // under a second after the start
  state.control_time = start + 9;
  progress.start_time = start + 10;
  EXPECT_EQ(step(), "READY\nREADY \n0\nTIME 0\r\nTOTAL 5000\r\nRATE 5000\r\nSOCKET 0\r\n"
                    "LINK 7\r\nINMEM 0\r\n\r\n");
}

}  // namespace
}  // namespace corvane
