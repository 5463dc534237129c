// join_path, normalize_dir, read_stream_line and the yes/no answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/line_reader.h"
#include "engine/common/paths.h"
#include "engine/record/shell_hooks.h"
#include "engine/run/questions.h"
#include "tests/support/golden.h"

namespace corvane {
namespace {

// The directory must bring its own final slash, as join_path adds none. A null on either side
// counts as empty text.
TEST(JoinPath, GluesDirectoryAndName) {
  EXPECT_EQ(join_path("", "lkv-log.txt"), "lkv-log.txt");
  EXPECT_EQ(join_path("logs/", "lkv-cache/new.dat"), "logs/lkv-cache/new.dat");
  EXPECT_EQ(join_path(nullptr, "x"), "x");
  EXPECT_EQ(join_path("d/", nullptr), "d/");
}

TEST(JoinPath, ManyResultsStayAliveTogether) {
  // More results than any fixed set of buffers would hold.
  std::vector<std::string> results;
  for (int i = 0; i < 20; ++i) results.push_back(join_path("dir/", std::to_string(i).c_str()));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[i], "dir/" + std::to_string(i));
}

// The two parts make 1100 characters. The result keeps the front of the joined text and is one
// character shorter than path_text_size.
TEST(JoinPath, TooLongResultIsCutAtTheLimit) {
  const std::string dir(1000, 'd');
  const std::string name(100, 'n');
  const std::string joined = join_path(dir.c_str(), name.c_str());
  ASSERT_EQ(joined.size(), path_text_size - 1);
  EXPECT_EQ(joined, (dir + name).substr(0, path_text_size - 1));
}

// The text is changed in place: "a\b" has its backslash turned and a slash added, giving "a/b/".
// Empty text stays empty, since a lone slash would name the root directory.
TEST(NormalizeDir, SlashesAndTheFinalSlash) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},        {"a", "a/"},          {"a/", "a/"},       {"a\\b", "a/b/"},
      {"c:\\", "c:/"}, {"/srv/m", "/srv/m/"}, {"\\\\", "//"},
  };
  for (const auto& row : rows) {
    char dir[1024];
    std::snprintf(dir, sizeof dir, "%s", row.in);
    EXPECT_TRUE(normalize_dir(dir)) << row.in;
    EXPECT_STREQ(dir, row.out) << row.in;
  }
}

TEST(NormalizeDir, RefusesWhenTheSlashDoesNotFit) {
  // "abc" with a slash and the closing null needs 5 places. With 4 the call must refuse and leave
  // the text as it was. The size comes from the array's type, so a plain pointer would not do
  // here.
  char dir[4] = "abc";
  EXPECT_FALSE(normalize_dir(dir));
  EXPECT_STREQ(dir, "abc");
  char fits[5] = "abc";
  EXPECT_TRUE(normalize_dir(fits));
  EXPECT_STREQ(fits, "abc/");
}

// Reads every line of input with a buffer of `size`.
std::vector<std::string> lines_of(const std::string& input, std::size_t size,
                                  std::vector<int>* results = nullptr) {
  std::FILE* f = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), f);
  std::rewind(f);
  std::vector<std::string> lines;
  std::vector<char> buf(size);
  // The limit of 100 calls ends the loop even if the reader never reports the end of the stream.
  // The final negative result is recorded in results but adds no line.
  for (int guard = 0; guard < 100; ++guard) {
    const int n = read_stream_line(f, buf.data(), buf.size());
    if (results) results->push_back(n);
    if (n < 0) break;
    lines.emplace_back(buf.data());
  }
  std::fclose(f);
  return lines;
}

// A carriage return, a line feed or the two together end one line, and a last line needs no
// ending. Tabs and form feeds are dropped. With size 4, "qqqq" is cut to "qqq" and the fourth
// letter is skipped, not returned as a line of its own.
TEST(ReadStreamLine, LineEndsAndLimits) {
  const struct {
    std::string input;
    std::size_t size;
    std::vector<std::string> lines;
  } rows[] = {
      {"", 10, {}},
      {"abc", 10, {"abc"}},
      {"abc\n", 10, {"abc"}},
      {"a\nb\n", 10, {"a", "b"}},
      {"a\r\nb\r\n", 10, {"a", "b"}},
      {"a\rb", 10, {"a", "b"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"a\tb\fc\n", 10, {"abc"}},
      {"qqqq\nq\n", 4, {"qqq", "q"}},
      {"abcdef", 1, {""}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(lines_of(row.input, row.size), row.lines) << "[" << row.input << "] " << row.size;
  }
}

TEST(ReadStreamLine, CountsStoredCharactersAndEndOfStream) {
  std::vector<int> results;
  lines_of("ab\n\n", 10, &results);
  // An empty line gives 0 and the end of the stream -1, so a caller must test for a negative
  // value, not for zero.
  EXPECT_EQ(results, (std::vector<int>{2, 0, -1}));
  char buf[4] = "xyz";
  // Even without a stream the buffer is emptied, so old text cannot be taken for a line.
  EXPECT_EQ(read_stream_line(nullptr, buf), -1);
  EXPECT_STREQ(buf, "");
}

const char* scripted_answer = nullptr;
const char* answer_hook(void*, const char*) { return scripted_answer; }

TEST(YesNo, AnswersThroughTheHook) {
  shell_hooks hooks;
  hooks.ask_yes_no = answer_hook;
  engine_host host(hooks);
  const struct {
    const char* answer;
    int yes;
  } rows[] = {
      {nullptr, 1}, {"", 1},    {"n", 0},    {"N", 0},   {"No", 0},  {"NON", 0},
      {"non", 0},   {"nope", 1}, {"y", 1},   {"YES", 1}, {" n", 1},  {"nonn", 1},
  };
  // Each answer is read both through the host and directly, and the two must agree. " n" and
  // "nonn" count as yes because the whole answer is compared, without trimming.
  for (const auto& row : rows) {
    scripted_answer = row.answer;
    EXPECT_EQ(yes_no(host), row.yes) << (row.answer ? row.answer : "(null)");
    EXPECT_EQ(answer_is_yes(row.answer), row.yes) << (row.answer ? row.answer : "(null)");
  }
}

const char* seen_question = nullptr;
void* seen_user = nullptr;
const char* record_question(void* user, const char* q) {
  seen_user = user;
  seen_question = q;
  return "n";
}

TEST(YesNo, PassesPromptText) {
  shell_hooks hooks;
  hooks.ask_yes_no = record_question;
  int user_data = 0;
  hooks.user = &user_data;
  engine_host host(hooks);
  const std::string question = testing::golden("question-update.txt") + "www.example.com ?\r\n";
  std::snprintf(host.prompt_text(), prompt_text_size, "%s", question.c_str());
  EXPECT_EQ(yes_no(host), 0);
  // Compares addresses, not text: the call-back is given the host's own prompt buffer rather than
  // a copy.
  EXPECT_EQ(seen_question, host.prompt_text());
  EXPECT_EQ(seen_user, &user_data);
  EXPECT_EQ(std::string(seen_question), question);
  // Without a call-back, the question counts as answered yes.
  engine_host unbound;
  EXPECT_EQ(yes_no(unbound), 1);
}

}  // namespace
}  // namespace corvane
