// The fixture of the whole-crawl tests (tests/crawl*_test.cc): run_mirror
// with a scripted loopback server, a temporary mirror and log directory,
// the log streams caught, call-backs that count their calls, and an engine
// clock the tests may drive.  The counters are shared by the hooks and the
// tests of one process, which run one at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/crawl/crawl_loop.h"
#include "engine/options/command_line.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/clock.h"
#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing {

namespace fs = std::filesystem;

// A redirection reply with an HTML body.
inline fixture_reply moved_reply(const std::string& location, int status = 302) {
  const std::string body = "<html>moved</html>";
  fixture_reply r;
  r.bytes = "HTTP/1.0 " + std::to_string(status) + " Moved\r\nLocation: " + location +
            "\r\nContent-type: text/html\r\nContent-length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
  return r;
}

// Call-back counters shared with the hooks below.
inline int refresh_calls = 0;
inline int refresh_answer = 1;
inline int check_page_calls = 0;
inline int check_page_answer = 1;
inline double fake_now = 0;
inline double clock_step_per_page = 0;

inline int counting_refresh(void*, const progress_snapshot&) {
  ++refresh_calls;
  return refresh_answer;
}
inline int counting_check_page(void*, const char*, int, const char*, const char*) {
  ++check_page_calls;
  fake_now += clock_step_per_page;
  return check_page_answer;
}
inline double fake_clock() { return fake_now; }

class Crawl : public temp_dir_test {
 protected:
  Crawl() : temp_dir_test("crawl") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    mirror_ = dir_.string() + "/mirror/";
    refresh_calls = 0;
    refresh_answer = 1;
    check_page_calls = 0;
    check_page_answer = 1;
    shell_hooks hooks;
    hooks.refresh = counting_refresh;
    hooks.check_page = counting_check_page;
    host = std::make_unique<engine_host>(hooks);
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    options.log = log_;
    options.error_log = err_;
    copy_into(options.mirror_path, mirror_);
    copy_into(options.log_path, dir_.string() + "/log/");
    options.timeout = 5;
  }
  void TearDown() override {
    set_engine_clock_source(nullptr);
    if (log_) std::fclose(log_);
    if (err_) std::fclose(err_);
    temp_dir_test::TearDown();
  }
  template <std::size_t N>
  static void copy_into(char (&out)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    std::snprintf(out, N, "%s", text.c_str());
  }

  // The host of every crawl; a test may bind other call-backs.
  std::unique_ptr<engine_host> host;
  // What the crawls of one test remember: the directories made and the
  // host look-ups.
  session_memory memory;

  int run(const std::string& url_list, int max_depth = 9999) {
    const int result = run_mirror(*host, memory, url_list.c_str(), max_depth, options);
    log = read_stream(log_);
    err = read_stream(err_);
    return result;
  }

  // The local index, which is not a saved document.
  bool is_local_index(const fs::path& p) const {
    return p.parent_path() == fs::path(mirror_).parent_path() && p.filename() == "index.html";
  }
  // The saved file whose name (last component) is name, or an empty path.
  fs::path saved(const std::string& name) const {
    if (!fs::exists(mirror_)) return {};
    for (const auto& e : fs::recursive_directory_iterator(mirror_)) {
      if (e.is_regular_file() && !is_local_index(e.path()) && e.path().filename() == name) {
        return e.path();
      }
    }
    return {};
  }
  std::vector<std::string> saved_names() const {
    std::vector<std::string> names;
    if (!fs::exists(mirror_)) return names;
    for (const auto& e : fs::recursive_directory_iterator(mirror_)) {
      if (e.is_regular_file() && !is_local_index(e.path())) {
        names.push_back(e.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The first request line for each request, in arrival order.
  std::vector<std::string> request_targets() const {
    std::vector<std::string> out;
    for (const std::string& r : server.requests()) {
      const std::size_t a = r.find(' ');
      const std::size_t b = r.find(' ', a + 1);
      out.push_back(r.substr(a + 1, b - a - 1));
    }
    return out;
  }
  std::string start(const std::string& path) const { return server.host() + path; }
  // New empty log streams, so that log and err hold the next crawl's lines
  // only.
  void fresh_logs() {
    std::fclose(log_);
    std::fclose(err_);
    log_ = std::tmpfile();
    err_ = std::tmpfile();
    options.log = log_;
    options.error_log = err_;
  }
  // index.html links slow.html, which answers after `delay_ms`, and then
  // later.html.
  void serve_slow_then_later(int delay_ms) {
    server.serve(
        "/index.html",
        http_reply("<html><a href=\"slow.html\">s</a><a href=\"later.html\">l</a></html>"));
    fixture_reply slow = http_reply("<html>late</html>");
    slow.delay_ms = delay_ms;
    server.serve("/slow.html", slow);
    server.serve("/later.html", http_reply("<html>later</html>"));
  }

  fixture_server server;
  mirror_options options;
  std::string log;
  std::string err;
  std::string mirror_;
  std::FILE* log_ = nullptr;
  std::FILE* err_ = nullptr;
};

}  // namespace corvane::testing
