// The engine's public header as a host uses it: a session with a table
// of call-backs and a user pointer, run on an argument vector against the
// loopback server.  The host sees the crawl only through the call-backs
// and the progress snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corvane/corvane.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;

// What a host saw during one run.
struct host_record {
  int starts = 0;
  int ends = 0;
  int refreshes = 0;
  // The maximum over the snapshots of one run, so a single full snapshot is enough to set it.
  int largest_transfer_count = 0;
  std::vector<std::string> busy_names;  // save names of rows not free
  // Starts true and is only ever cleared, so one bad snapshot anywhere in the run is still visible
  // at the end.
  bool rows_consistent = true;          // every row's figures made sense
  std::vector<std::string> checked_pages;
  std::vector<std::string> questions;
  std::vector<std::string> links_asked;
  const char* link_answer = "";
  // Handed back unchanged by ask_yes_no. A test that leaves it null expects no such question, or
  // checks that none was recorded.
  const char* yes_no_answer = nullptr;
};

// The folder a site's copy goes to: its host with "_" for ":".
std::string folder_of(const fixture_server& site) {
  std::string name = site.host();
  for (char& c : name) {
    if (c == ':') c = '_';
  }
  return name;
}

// The cast holds only because recording_hooks stores the address of a host_record in hooks.user;
// any other type there would be undefined behaviour.
host_record& record_of(void* user) { return *static_cast<host_record*>(user); }

// The lambdas capture nothing and reach the record only through the user pointer. That pointer
// refers to the caller's object, so the record must outlive every session made from these hooks;
// the tests declare it before the session for that reason.
corvane::shell_hooks recording_hooks(host_record& record) {
  corvane::shell_hooks hooks;
  hooks.user = &record;
  hooks.mirror_start_hook = [](void* user) { ++record_of(user).starts; };
  hooks.refresh = [](void* user, const corvane::progress_snapshot& p) {
    host_record& r = record_of(user);
    ++r.refreshes;
    if (p.transfer_count > r.largest_transfer_count) r.largest_transfer_count = p.transfer_count;
    for (int i = 0; i < p.transfer_count; ++i) {
      const corvane::transfer_progress& t = p.transfers[i];
      if (t.phase == corvane::transfer_phase::free) continue;
      // Kept as a std::string copy, so the list does not depend on the snapshot after this call
      // returns.
      r.busy_names.emplace_back(t.save_name);
      // A negative content_length sets no upper bound. With content_length 3000, a size of 3000
      // passes and 3001 fails; with -1, any size from 0 up passes.
      if (t.size < 0 || (t.content_length >= 0 && t.size > t.content_length)) {
        r.rows_consistent = false;
      }
    }
    if (p.active < 0 || p.active > p.transfer_count || p.link_count < 1) r.rows_consistent = false;
    return 1;
  };
  hooks.check_page = [](void* user, const char* body, int size, const char* address,
                        const char* path) {
    // One entry is address, path, a space and the body, such as "<host>/a.html <html>page
    // a</html>". The body's length comes from size, not from a terminating zero.
    record_of(user).checked_pages.push_back(std::string(address) + path + " " +
                                            std::string(body, static_cast<std::size_t>(size)));
    return 1;
  };
  hooks.ask_yes_no = [](void* user, const char* question) {
    record_of(user).questions.emplace_back(question);
    return record_of(user).yes_no_answer;
  };
  hooks.ask_link = [](void* user, const char* question, const char* link) {
    // Both kinds of question go into the one list, while links_asked grows only here.
    record_of(user).questions.emplace_back(question);
    record_of(user).links_asked.emplace_back(link);
    return record_of(user).link_answer;
  };
  hooks.mirror_end_hook = [](void* user) { ++record_of(user).ends; };
  return hooks;
}

// Builds a C-style argument vector whose pointers lead into the strings of args. The program name
// is therefore inserted first: growing args after the pointers are taken could leave them
// dangling. Standard output is captured and dropped to keep the test log readable.
int run_session(corvane::session& engine, std::vector<std::string> args) {
  args.insert(args.begin(), "corvane");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  // The count leaves out the closing null pointer: five words from a test make argc 6 and an argv
  // of 7 entries.
  const int status = engine.run(static_cast<int>(args.size()), argv.data());
  (void)::testing::internal::GetCapturedStdout();
  return status;
}

TEST(Session, EveryCallBackReachesTheHostWithItsUserPointer) {
  fixture_server site;
  site.serve("/index.html", http_reply("<html><img src=\"b.gif\"><a href=\"a.html\">a</a></html>"));
  site.serve("/a.html", http_reply("<html>page a</html>"));
  site.serve("/b.gif", http_reply(std::string(3000, 'g'), "image/gif"));
  corvane::testing::temp_dir dir("session");
  host_record record;
  corvane::session engine(recording_hooks(record));
  ASSERT_EQ(run_session(engine, {"-q", "-c2", "-O", dir.dir(), site.host() + "/index.html"}), 0);

  EXPECT_EQ(record.starts, 1);
  EXPECT_EQ(record.ends, 1);
  EXPECT_GT(record.refreshes, 0);
  // Every slot of the array is in the snapshot: 8 * sockets + 16.
  EXPECT_EQ(record.largest_transfer_count, 8 * 2 + 16);
  EXPECT_TRUE(record.rows_consistent);
  bool saw_image = false;
  for (const std::string& name : record.busy_names) {
    // The size test comes first because name.size() - 6 is unsigned and would wrap for a shorter
    // name, making compare throw.
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, "/b.gif") == 0) saw_image = true;
  }
  EXPECT_TRUE(saw_image);
  // The generated start page, then the two pages of the site.
  ASSERT_EQ(record.checked_pages.size(), 3u);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(record.checked_pages[1].rfind(site.host() + "/index.html <html><img", 0), 0u);
  EXPECT_EQ(record.checked_pages[2], site.host() + "/a.html <html>page a</html>");
  EXPECT_TRUE(record.questions.empty());
  EXPECT_TRUE(fs::exists(dir.path() / folder_of(site) / "a.html"));
}

// The start page lies in /dir/ and links to /other.html above it, which is what raises the
// question. The expected address has a double slash, in the link as in the question text.
TEST(Session, TheLinkQuestionCarriesItsTextAndTheAnswerDecides) {
  fixture_server site;
  site.serve("/dir/index.html", http_reply("<html><a href=\"/other.html\">up</a></html>"));
  site.serve("/other.html", http_reply("<html>other</html>"));
  corvane::testing::temp_dir dir("session");
  host_record record;
  record.link_answer = "4";  // get this link, and only this one
  corvane::session engine(recording_hooks(record));
  ASSERT_EQ(run_session(engine, {"-q", "-W", "-O", dir.dir(), site.host() + "/dir/index.html"}),
            0);
  ASSERT_EQ(record.links_asked, std::vector<std::string>{site.host() + "//other.html"});
  ASSERT_EQ(record.questions.size(), 1u);
  EXPECT_NE(record.questions[0].find("there is a link (" + site.host() +
                                     "//other.html) which goes outside the adress.\r\n"),
            std::string::npos);
  // The session still holds the question's text after the run has ended.
  EXPECT_STREQ(engine.prompt_text(), record.questions[0].c_str());
  EXPECT_TRUE(fs::exists(dir.path() / folder_of(site) / "other.html"));
}

// Both sessions are alive together but only one runs. Text kept in common would show up in the
// idle session's prompt_text.
TEST(Session, SessionsShareNoQuestionText) {
  corvane::testing::temp_dir dir("session");
  // A copied site here: the start-up question asks whether to update it.
  corvane::testing::write_file(dir.path() / "index.html", "<html></html>");
  host_record declining;
  declining.yes_no_answer = "N";
  corvane::session asked(recording_hooks(declining));
  host_record other;
  corvane::session idle(recording_hooks(other));
  ASSERT_EQ(run_session(asked, {"-O", dir.dir(), "127.0.0.1:1/never.html"}), 0);
  ASSERT_EQ(declining.questions.size(), 1u);
  EXPECT_EQ(declining.questions[0].rfind("There is an index.html in the current directory", 0),
            0u);
  EXPECT_EQ(declining.starts, 0);  // declined: no crawl
  EXPECT_STREQ(asked.prompt_text(), declining.questions[0].c_str());
  EXPECT_STREQ(idle.prompt_text(), "");
  // None of the three counts can be negative, so a sum of 0 means each is 0.
  EXPECT_EQ(other.starts + other.refreshes + static_cast<int>(other.questions.size()), 0);
}

}  // namespace

// read_arguments: what an argument vector gives, read without a run.
TEST(ReadArguments, TheRecordAnArgumentVectorGives) {
  // Several options share one word here, c4 giving the 4 sockets. "-*.zip" also begins with a
  // dash, yet it must end up in url_list beside the address and not be read as options.
  corvane::run_settings s;
  std::string messages;
  ASSERT_TRUE(corvane::read_arguments(
      {"corvane", "-c4N101p7C2", "-F", "an agent", "www.example.com/docs/", "-*.zip", "-r2"}, s,
      messages))
      << messages;
  EXPECT_EQ(messages, "");
  EXPECT_EQ(s.options.sockets, 4);
  EXPECT_EQ(s.options.structure.layout, corvane::name_layout::pages_and_images);
  EXPECT_EQ(s.options.structure.top, corvane::name_top::site);
  EXPECT_TRUE(s.options.priority.html && s.options.priority.other && s.options.priority.html_first);
  EXPECT_EQ(s.options.cache_mode, corvane::cache_use::update);
  EXPECT_TRUE(s.options.user_agent_given);
  EXPECT_STREQ(s.options.user_agent, "an agent");
  EXPECT_EQ(s.max_depth, 2);
  EXPECT_NE(s.url_list.find("www.example.com/docs/"), std::string::npos) << s.url_list;
  EXPECT_NE(s.url_list.find("-*.zip"), std::string::npos) << s.url_list;
}

TEST(ReadArguments, DefaultsWithoutOptionsAndNothingOnDisk) {
  corvane::testing::temp_dir dir("readargs");
  const fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is restored before the first ASSERT,
  // which could return early and leave later tests inside a removed directory. Emptiness is
  // checked before that too, and only its result is kept.
  fs::current_path(dir.path());
  corvane::run_settings s;
  std::string messages;
  const bool read = corvane::read_arguments({"corvane", "-O", "mirror,logs", "h/"}, s, messages);
  const bool left_nothing = fs::is_empty(dir.path());
  fs::current_path(old);
  ASSERT_TRUE(read) << messages;
  EXPECT_TRUE(left_nothing);
  // Compared with a default-constructed record, so a changed default needs no change here.
  const corvane::mirror_options defaults;
  EXPECT_EQ(s.options.sockets, defaults.sockets);
  EXPECT_EQ(s.options.wizard_mode, defaults.wizard_mode);
  // The one word "mirror,logs" is split at the comma, and each part gains a closing slash.
  EXPECT_STREQ(s.options.mirror_path, "mirror/");
  EXPECT_STREQ(s.options.log_path, "logs/");
  EXPECT_EQ(s.max_depth, corvane::default_max_depth);
}

TEST(ReadArguments, ErrorsAndTheUsageTextGiveFalseWithTheirMessages) {
  const struct {
    std::vector<std::string> args;
    std::string message_head;
  } rows[] = {
      {{"corvane", "-y", "h/"}, "invalid option y\n"},
      {{"corvane", "-P"}, "Option P needs to be followed by a blank space"},
      {{"corvane", "-h"}, "Corvane/"},
  };
  for (const auto& row : rows) {
    // Fresh for each row, so that no message is carried over into the next prefix check.
    corvane::run_settings s;
    std::string messages;
    EXPECT_FALSE(corvane::read_arguments(row.args, s, messages)) << row.args[1];
    EXPECT_EQ(messages.rfind(row.message_head, 0), 0u) << row.args[1] << ": " << messages;
  }
}
