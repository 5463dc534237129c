// The command memory and lock file texts, and the round trip of arguments
// through the command memory's first line.
#include "engine/run/run_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/options/command_line.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "]";
  return text;
}

// What a later run makes of the first line: the words and their quotes
// removed, as merge_command_memory does.
std::vector<std::string> read_back(const std::string& line) {
  command_line cl;
  cl.args = {"corvane"};
  std::FILE* out = std::tmpfile();
  const int status = merge_command_memory(cl, split_command_words(line), out);
  std::fclose(out);
  if (status != 0) return {"<missing quote>"};
  return {cl.args.begin() + 1, cl.args.end()};
}

TEST(RunFiles, ArgumentWords) {
  const struct {
    std::string arg;
    std::string word;
  } rows[] = {
      {"-c4", "-c4 "},
      {"www.example.com/a b", "\"www.example.com/a b\" "},
      {"", "\"\" "},
      {"a\"b", "a\"b "},
      {"\"lead", "\"\"lead\" "},
      {"say \"hi\"", "\"say \"hi\"\" "},
      // A quote before a space would end the quoted word early.
      {"a\" b", "\"a' b\" "},
  };
  for (const auto& row : rows) EXPECT_EQ(argument_word(row.arg), row.word) << "[" << row.arg << "]";
}

TEST(RunFiles, ArgumentsReadBackAsWritten) {
  const std::vector<std::vector<std::string>> rows = {
      {"-c4", "www.example.com"},
      {"-F", "my agent/1.0", "www.example.com"},
      {"-O", "my mirror,logs", "a b", "c"},
      {"", "x"},
      {"a\"b", "c", "d\"e f", "g"},
      {"\"lead", "tail\"", "x"},
      {"-F", "say \"hi\"", "x"},
      {"-F", "end quote\"", "x"},
      {"-F", "\"", "x"},
  };
  for (const auto& args : rows) {
    std::vector<std::string> with_program = {"corvane"};
    with_program.insert(with_program.end(), args.begin(), args.end());
    EXPECT_EQ(read_back(argument_words(with_program, 1)), args) << shown(args);
  }
  // The one argument kept apart: its quote before a space becomes a single
  // quote, and the arguments after it are intact.
  EXPECT_EQ(read_back(argument_words({"corvane", "-F", "a\" b", "x"}, 1)),
            (std::vector<std::string>{"-F", "a' b", "x"}));
}

TEST(RunFiles, CommandMemoryBytes) {
  std::string text;
  ASSERT_TRUE(command_memory_text({"corvane", "-c2", "a b", "www.example.com"},
                                  "Mon, 21 Dec 1998 14:05:09", text));
  EXPECT_EQ(text,
            "-c2 \"a b\" www.example.com \r\n"
            "File generated automatically on Mon, 21 Dec 1998 14:05:09, do NOT edit\r\n"
            "\r\n"
            "To update a mirror, just launch corvane without any parameters\r\n"
            "The existing cache will be used (and modified)\r\n"
            "To have other options, retype all parameters and launch Corvane\r\n"
            "To continue an interrupted mirror, just launch corvane without any parameters\r\n"
            "\r\n");
}

TEST(RunFiles, CommandMemoryLineTooLongForTheReader) {
  std::string text = "left";
  // 8190 characters and the trailing space fit; one more does not.
  EXPECT_TRUE(command_memory_text({"corvane", std::string(8190, 'a')}, "d", text));
  EXPECT_FALSE(command_memory_text({"corvane", std::string(8191, 'a')}, "d", text));
  EXPECT_EQ(text, "");
}

TEST(RunFiles, LockFileBytes) {
  EXPECT_EQ(lock_file_text({"corvane", "-c2", "a b"}, "Mon, 21 Dec 1998 14:05:09"),
            "Mirror in progress since Mon, 21 Dec 1998 14:05:09 .. please wait!\r\n"
            "corvane -c2 \"a b\" \r\n");
  EXPECT_EQ(lock_file_text({"corvane", "-C2"}, "Mon, 21 Dec 1998 14:05:09", true),
            "Mirror in progress since Mon, 21 Dec 1998 14:05:09 .. please wait!\r\n"
            "corvane -C2 \r\n"
            "Update of a finished mirror\r\n");
}

TEST(RunFiles, LockFileTellsAnUpdate) {
  testing::temp_dir dir("corvane-lock");
  const std::string log_path = dir.dir();
  const std::string lock = log_path + "lkv-in_progress.lock";
  EXPECT_FALSE(lock_file_is_update(log_path.c_str()));
  const struct {
    const char* name;
    std::string text;
    bool update;
  } rows[] = {
      {"an update's", lock_file_text({"corvane", "-C2"}, "d", true), true},
      {"a first mirror's", lock_file_text({"corvane", "x"}, "d"), false},
      // The words as an argument are no line of their own.
      {"the words as the last argument",
       lock_file_text({"corvane", "Update of a finished mirror"}, "d"), false},
      {"the line alone", "Update of a finished mirror\r\n", false},
      {"empty", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::write_file(lock, row.text);
    EXPECT_EQ(lock_file_is_update(log_path.c_str()), row.update);
  }
}

}  // namespace
}  // namespace corvane
