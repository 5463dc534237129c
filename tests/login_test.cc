// Logged-in sites through the real corvane program: cookies set by a login
// page and sent back (over HTTP/1.0 and over kept HTTP/1.1 connections),
// cookies loaded from and saved to cookies.txt files, --header lines on
// every request, Basic authentication with --user/--password and with a
// .netrc file, credentials kept from other hosts, a 401 loop, and the
// secrets absent from everything the run writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixture.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_reply;
using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::read_file;
using corvane::testing::run_result;

// A page with extra header lines (each ending in "\r\n").
fixture_reply page_with(const std::string& body, const std::string& headers, int status = 200,
                        const std::string& reason = "OK") {
  fixture_reply r;
  // The headers text is pasted between the status line and Content-type, so a line passed without
  // its "\r\n" would run into the next header. Content-length counts the body alone; an empty
  // headers string still gives a well-formed reply.
  r.bytes = "HTTP/1.0 " + std::to_string(status) + " " + reason + "\r\n" + headers +
            "Content-type: text/html\r\nContent-length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
  return r;
}

// The same 401 bytes on every call, whatever credentials a request carried, so a test decides by
// queue() or set_default() whether the login is ever accepted.
fixture_reply challenge() {
  return page_with("<html>who are you</html>", "WWW-Authenticate: Basic realm=\"members\"\r\n", 401,
                   "Unauthorized");
}

// The value of header name in one request's bytes, or nothing.
std::optional<std::string> header_of(const std::string& request, const std::string& name) {
  // The leading newline ties the match to the start of a header line: "Cookie" does not match
  // inside "X-Cookie: ". The match is case-sensitive and takes the first such line only.
  const std::string key = "\n" + name + ": ";
  const std::size_t at = request.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + key.size();
  std::size_t end = request.find('\n', from);
  // Drops the "\r" before the newline; end > from keeps an empty value from stepping back past its
  // start. With no newline at all, end stays npos and substr below runs to the end of the request.
  if (end != std::string::npos && end > from && request[end - 1] == '\r') --end;
  return request.substr(from, end - from);
}

// The request target of one request's bytes.
std::string target_of(const std::string& request) {
  // For "GET /b.html HTTP/1.0" the first space is at 3 and the next at 11, so 11 - 3 - 1 = 7
  // characters from position 4 give "/b.html".
  const std::size_t space = request.find(' ');
  return request.substr(space + 1, request.find(' ', space + 1) - space - 1);
}

// Each test gets a temporary directory with a shared home and numbered work directories beneath
// it. work_ names the directory of the latest run, so error_log() and files_holding() speak of
// that run alone and must be called after run().
class Login : public corvane::testing::temp_dir_test {
 protected:
  Login() : temp_dir_test("login") {}

  // Runs corvane with HOME at home() (so that no .netrc of the user's
  // own takes part), in a fresh directory unless again is set.
  run_result run(const std::vector<std::string>& args, bool again = false) {
    // The first run works in "work1", the next in "work2", so logs of an earlier run can not
    // satisfy a later check. With again set, work_ stays as it was and the program finds what the
    // previous run left there; a test's first call must therefore leave again false.
    if (!again) {
      ++runs_;
      work_ = dir_ / ("work" + std::to_string(runs_));
      fs::create_directories(work_);
    }
    // Leaves an existing directory and its contents alone, so a .netrc that a test wrote
    // beforehand survives.
    fs::create_directories(home());
    // The default goes in front, so that an option in args, such as "-c0", comes after it on the
    // command line.
    std::vector<std::string> all = {"-c1"};
    all.insert(all.end(), args.begin(), args.end());
    const char* old_home = std::getenv("HOME");
    // A copy, because the pointer from getenv may no longer hold the old value once setenv has
    // changed the variable.
    const std::string kept = old_home ? old_home : "";
    ::setenv("HOME", home().c_str(), 1);
    const run_result r = corvane::testing::run_corvane(all, work_, "", std::chrono::seconds(30));
    // Puts the test process back as it was; an unset HOME is unset again rather than left as an
    // empty string.
    if (old_home) {
      ::setenv("HOME", kept.c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    // A non-fatal failure: the ASSERT macros return without a value and can not be used in a
    // function that returns one. The caller still gets the result and its output to report.
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }

  // Beside the work directories, not inside them, so files_holding() never reads the .netrc a test
  // put here.
  fs::path home() const { return dir_ / "home"; }

  // Every file under the work directory (and the program's output) that
  // holds text, by path.
  std::vector<std::string> files_holding(const std::string& text, const run_result& r) const {
    std::vector<std::string> found;
    if (r.output.find(text) != std::string::npos) found.push_back("standard output");
    // Looks at file contents, not names, and only below work_; a file that a test has the program
    // save directly in dir_ is not searched.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(work_)) {
      if (!e.is_regular_file()) continue;
      if (read_file(e.path()).find(text) != std::string::npos) found.push_back(e.path().string());
    }
    return found;
  }

  std::string error_log() const { return read_file(work_ / "lkv-err.txt"); }

  fs::path work_;
  int runs_ = 0;
};

TEST_F(Login, CookiesSetByALoginPageGoBackToThePagesBehindIt) {
  struct mode {
    const char* name;
    std::vector<std::string> args;
  };
  const mode modes[] = {{"HTTP/1.0", {}}, {"kept HTTP/1.1 connections", {"--keep-alive"}}};
  // A fresh server for each mode, so the request counts below start from zero both times.
  for (const mode& m : modes) {
    SCOPED_TRACE(m.name);
    fixture_server site;
    // Four cookies, two of them to be kept: session is limited to /members, and theme names no
    // path and gets "/" from /login.html. The other two must be dropped, stolen for naming a
    // domain that is not this host and big for its 6000-byte value.
    site.serve("/login.html",
               page_with("<html><a href=\"members/a.html\">in</a> <a href=\"heavy.html\">h</a></html>",
                         "Set-Cookie: session=abc123; Path=/members; HttpOnly\r\n"
                         "Set-Cookie: theme=dark\r\n"
                         "Set-Cookie: stolen=1; Domain=example.com\r\n"
                         "Set-Cookie: big=" + std::string(6000, 'x') + "\r\n"));
    // Past the header text limit: the answer fails, and its cookie is
    // never taken.
    site.serve("/heavy.html", page_with("<html>heavy</html>",
                                        "Set-Cookie: huge=" + std::string(100 * 1024, 'x') + "\r\n"));
    site.serve("/members/a.html", http_reply("<html><a href=\"b.html\">b</a></html>"));
    site.serve("/members/b.html", http_reply("<html>b</html>"));
    std::vector<std::string> args = m.args;
    args.push_back("--save-cookies=" + (dir_ / "saved.txt").string());
    args.push_back(site.host() + "/login.html");
    const run_result r = run(args);
    EXPECT_EQ(r.status, 0) << r.output;

    // Counts the requests that reached the Cookie check, since the loop would also pass if the
    // members pages were never fetched. a.html is linked from the login page and b.html only from
    // a.html, hence 2.
    int members = 0;
    for (const std::string& request : site.requests()) {
      const std::string target = target_of(request);
      const std::optional<std::string> sent = header_of(request, "Cookie");
      if (target == "/login.html") {
        EXPECT_FALSE(sent) << request;
      } else if (target.starts_with("/members/")) {
        ++members;
        // The longer path first; the foreign and the oversized ones never.
        EXPECT_EQ(sent.value_or("none"), "session=abc123; theme=dark") << request;
      }
    }
    EXPECT_EQ(members, 2);
    // The last page of the chain was not just requested but also written out by the run.
    EXPECT_FALSE(files_holding("<html>b</html>", r).empty());

    // Tab-separated fields: domain, whether subdomains match, path, whether https is required,
    // expiry time, name and value. An expiry of 0 marks a session cookie, and the "#HttpOnly_"
    // prefix keeps that attribute in a line that would otherwise read as a comment.
    const std::string saved = read_file(dir_ / "saved.txt");
    EXPECT_NE(saved.find("#HttpOnly_127.0.0.1\tFALSE\t/members\tFALSE\t0\tsession\tabc123\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("127.0.0.1\tFALSE\t/\tFALSE\t0\ttheme\tdark\n"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("stolen"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("big"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("huge"), std::string::npos) << saved;
    // No partial file may be left beside the finished one.
    EXPECT_FALSE(fs::exists(dir_ / "saved.txt.part"));
  }
}

TEST_F(Login, SecureCookiesStayOnHttpsAndPortsShareCookies) {
  ASSERT_TRUE(corvane::testing::tls_fixture().ok);
  // Started before the https server, because its host and port are written into that server's
  // page.
  fixture_server plain;
  plain.set_default(http_reply("<html>plain</html>"));
  fixture_server secure(corvane::testing::tls_fixture().good);
  secure.serve("/index.html",
               page_with("<html><a href=\"b.html\">b</a> <a href=\"http://" + plain.host() +
                             "/x.html\">x</a></html>",
                         "Set-Cookie: s=1; Secure; Path=/\r\nSet-Cookie: p=2; Path=/\r\n"));
  secure.serve("/b.html", http_reply("<html>b</html>"));
  // The "+" pattern lets the run follow the link to the other port; without that request there
  // would be no plain http Cookie header to check.
  const run_result r =
      run({"--cookies", "--ca-certificate=" + corvane::testing::tls_fixture().ca_file.string(),
           "https://" + secure.host() + "/index.html", "+" + plain.host() + "/*"});
  EXPECT_EQ(r.status, 0) << r.output;
  // Checked first, as the loop below would pass without testing anything if b.html had not been
  // requested. Both cookies have the path "/", so they are expected in the order they were set.
  ASSERT_EQ(secure.request_count("/b.html"), 1);
  for (const std::string& request : secure.requests()) {
    if (target_of(request) == "/b.html") {
      EXPECT_EQ(header_of(request, "Cookie").value_or(""), "s=1; p=2") << request;
    }
  }
  // The same host name on another port, over plain http: no Secure cookie.
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(header_of(plain.requests()[0], "Cookie").value_or(""), "p=2") << plain.requests()[0];
}

TEST_F(Login, LoadedCookiesAndHeaderLinesGoWithTheirRequests) {
  fixture_server site;
  site.serve("/index.html", http_reply("<html><a href=\"members/a.html\">a</a></html>"));
  site.serve("/members/a.html", http_reply("<html>a</html>"));
  const fs::path jar = dir_ / "cookies.txt";
  corvane::testing::write_file(
      jar,
      "# Netscape HTTP Cookie File\n"
      "127.0.0.1\tFALSE\t/members\tFALSE\t0\tsid\tloaded\n"
      "this line is broken\n"
      "\n"
      ".example.com\tTRUE\t/\tFALSE\t0\telsewhere\t1\n"
      "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecure_only\t1\n"
      "127.0.0.1\tMAYBE\t/\tFALSE\t0\tbad_flag\t1\n"
      "127.0.0.1\tFALSE\t/\tFALSE\t1\texpired\t1\n");
  const run_result r = run({"--load-cookies=" + jar.string(), "--header=X-Login: letmein",
                            "--header=Accept-Language: fr", site.host() + "/index.html"});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(site.requests().size(), 2u);
  for (const std::string& request : site.requests()) {
    EXPECT_EQ(header_of(request, "X-Login").value_or(""), "letmein") << request;
    EXPECT_EQ(header_of(request, "Accept-Language").value_or(""), "fr") << request;
    // The start page shows that the cookies with path "/" are held back for their own reasons, as
    // their path does match it. The members page shows that the good line was loaded in spite of
    // the broken one after it.
    const std::optional<std::string> cookie = header_of(request, "Cookie");
    if (target_of(request) == "/members/a.html") {
      EXPECT_EQ(cookie.value_or("none"), "sid=loaded") << request;
    } else {
      EXPECT_FALSE(cookie) << request;
    }
  }
  const std::string log = error_log();
  EXPECT_NE(log.find("line 3: not a cookie"), std::string::npos) << log;
  EXPECT_NE(log.find("line 7: not a cookie"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 2:"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 5:"), std::string::npos) << log;
}

TEST_F(Login, ARefusedLinkIsTestedWithTheLogin) {
  fixture_server other;
  other.set_default(http_reply("<html>other</html>"));
  fixture_server site;
  site.serve("/index.html",
             http_reply("<html><a href=\"http://" + other.host() + "/x.html\">x</a></html>"));
  // No "+" pattern admits the other host, so its page is not fetched. With -t the link is still
  // tested by a HEAD request, which must carry the --header line as well.
  const run_result r = run({"-t", "--header=X-Login: yes", site.host() + "/index.html"});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_TRUE(other.requests()[0].starts_with("HEAD /x.html")) << other.requests()[0];
  EXPECT_EQ(header_of(other.requests()[0], "X-Login").value_or(""), "yes") << other.requests()[0];
}

TEST_F(Login, OneAtATimeFetchesCarryTheLoginToo) {
  fixture_server site;
  site.serve("/index.html",
             page_with("<html><a href=\"b.html\">b</a></html>", "Set-Cookie: k=v\r\n"));
  site.serve("/b.html", http_reply("<html>b</html>"));
  // "-c0" follows the "-c1" that run() puts first.
  const run_result r = run({"-c0", "--cookies", "--header=X-Login: yes", site.host() + "/index.html"});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(site.requests().size(), 2u);
  for (const std::string& request : site.requests()) {
    EXPECT_EQ(header_of(request, "X-Login").value_or(""), "yes") << request;
  }
  // b.html is known only from the start page's link, so it is the second request, made after the
  // cookie was set.
  EXPECT_EQ(header_of(site.requests()[1], "Cookie").value_or(""), "k=v") << site.requests()[1];
}

TEST_F(Login, CookieFilesThatCanNotBeUsedAreSaidAndTheRunGoesOn) {
  fixture_server site;
  site.set_default(http_reply("<html>page</html>", "text/html"));
  corvane::testing::write_file(dir_ / "empty.txt", "");
  struct row {
    std::string word;
    std::string said;  // in the error log; empty: nothing about cookies
  };
  // None of these may fail the run. An empty cookies file is valid and draws no message, and the
  // last row can not be written because its directory does not exist.
  const row rows[] = {
      {"--load-cookies=" + (dir_ / "missing.txt").string(), "Can not read the cookies file "},
      {"--load-cookies=" + (dir_ / "empty.txt").string(), ""},
      {"--save-cookies=" + (dir_ / "no such dir" / "out.txt").string(),
       "Can not write the cookies file "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    const run_result result = run({r.word, site.host() + "/index.html"});
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string log = error_log();
    if (r.said.empty()) {
      // Without its first letter the text matches both "Cookies file" and "cookies file".
      EXPECT_EQ(log.find("ookies file"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(r.said), std::string::npos) << log;
    }
  }
}

TEST_F(Login, BasicCredentialsAnswerAChallengeOnceAndOnlyForTheirHost) {
  fixture_server other;
  other.set_default(challenge());
  fixture_server site;
  // Queued replies are used up in order: the first request for /index.html gets the 401 and the
  // repeated one gets the page.
  site.queue(challenge());
  site.queue(page_with("<html><a href=\"next.html\">n</a></html>", ""));
  site.serve("/next.html", http_reply("<html>next</html>"));
  site.serve("/moved.html", page_with("<html>moved</html>",
                                      "Location: http://" + other.host() + "/elsewhere.html\r\n",
                                      302, "Found"));
  const run_result r =
      run({"--user=reader", "--password=opensesame", site.host() + "/index.html",
           site.host() + "/moved.html", "+" + other.host() + "/*"});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> requests = site.requests();
  // The four are /index.html without and then with credentials, plus /next.html and /moved.html.
  // The loop below does not depend on the order of the last two.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_FALSE(header_of(requests[0], "Authorization")) << requests[0];
  // base64 of "reader:opensesame"; once asked, the host gets them with
  // every request.
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(header_of(requests[i], "Authorization").value_or(""),
              "Basic cmVhZGVyOm9wZW5zZXNhbWU=")
        << requests[i];
  }
  EXPECT_EQ(target_of(requests[1]), "/index.html");
  // The other host:port never gets them, not even when it asks.
  ASSERT_EQ(other.requests().size(), 1u) << read_file(work_ / "lkv-log.txt");
  EXPECT_FALSE(header_of(other.requests()[0], "Authorization")) << other.requests()[0];
}

TEST_F(Login, AChallengeThatComesBackStopsAfterOneRetry) {
  fixture_server site;
  site.set_default(challenge());
  const run_result r = run({"--user=reader", "--password=wrong", site.host() + "/index.html"});
  EXPECT_NE(r.status, 0) << r.output;
  const std::vector<std::string> requests = site.requests();
  // One bare request and one with the login. The server refuses both, so a program that kept
  // answering the challenge would show up here as a higher count.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(header_of(requests[0], "Authorization"));
  EXPECT_TRUE(header_of(requests[1], "Authorization"));
  // The link ends with its error line, as any failed link does.
  EXPECT_NE(error_log().find("Error 401 (Unauthorized) in link " + site.host() + "/index.html"),
            std::string::npos)
      << error_log();
}

TEST_F(Login, NetrcInTheHomeDirectoryGivesTheMachinesLogin) {
  fixture_server site;
  site.queue(challenge());
  site.set_default(http_reply("<html>inside</html>"));
  // Needed here because run() creates the directory only later, after the file has to be in place.
  fs::create_directories(home());
  corvane::testing::write_file(home() / ".netrc",
                               "machine example.org login nobody password nothing\n"
                               "machine 127.0.0.1\n  login \"net user\"\n  password n3trc\n"
                               "default login anyone password any\n");
  const run_result r = run({site.host() + "/index.html"});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> requests = site.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(header_of(requests[0], "Authorization"));
  // base64 of "net user:n3trc"
  EXPECT_EQ(header_of(requests[1], "Authorization").value_or(""), "Basic bmV0IHVzZXI6bjN0cmM=");
}

TEST_F(Login, SecretsAreAbsentFromEveryFileTheRunWrites) {
  fixture_server site;
  site.queue(challenge());
  site.set_default(http_reply("<html><a href=\"b.html\">b</a></html>"));
  const run_result r =
      run({"-Z", "--user=reader", "--password=Pa55w0rdX", "--header=X-Api-Key: T0kenZ9",
           "--cookies", site.host() + "/index.html"});
  EXPECT_EQ(r.status, 0) << r.output;
  // The challenge, the repeated start page and b.html. Together with the Authorization check
  // below, this proves that the password was really in use, so its absence from the files means
  // something.
  ASSERT_GE(site.requests().size(), 3u);
  EXPECT_TRUE(header_of(site.requests()[1], "Authorization"));
  const std::string encoded = "cmVhZGVyOlBhNTV3MHJkWA==";  // base64 of "reader:Pa55w0rdX"
  // c_str() makes all three elements const char*, as the type of a braced list in a range-for is
  // deduced from elements of one type. The encoded form is searched for too, since it gives away
  // the password just as well.
  for (const std::string secret : {"Pa55w0rdX", "T0kenZ9", encoded.c_str()}) {
    const std::vector<std::string> found = files_holding(secret, r);
    EXPECT_TRUE(found.empty()) << secret << " in " << (found.empty() ? "" : found.front());
  }
  // The command is still remembered, with eight stars for each secret whatever its length, while
  // the user name stays readable. The space after the stars shows that nothing of the value
  // follows them.
  const std::string memory = read_file(work_ / "lkv-cache" / "doit.log");
  EXPECT_NE(memory.find("--password=******** "), std::string::npos) << memory;
  EXPECT_NE(memory.find("--header=******** "), std::string::npos) << memory;
  EXPECT_NE(memory.find("--user=reader "), std::string::npos) << memory;
}

TEST_F(Login, AContinuedRunTakesItsSecretsFromItsOwnCommandLine) {
  fixture_server site;
  site.set_default(challenge());
  const run_result first =
      run({"--user=reader", "--password=opensesame", site.host() + "/index.html"});
  EXPECT_NE(first.status, 0) << first.output;
  const std::size_t before = site.requests().size();
  ASSERT_EQ(before, 2u);
  // The remembered command holds the placeholder, which sets nothing: the
  // password given now is the one sent.
  const run_result second = run({"--password=anew"}, true);
  (void)second;
  const std::vector<std::string> requests = site.requests();
  // Makes sure that back() below is a request of the second run and not the last one of the first.
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(header_of(requests.back(), "Authorization").value_or(""),
            "Basic cmVhZGVyOmFuZXc=");  // base64 of "reader:anew"
}

TEST_F(Login, BadLoginOptionsStopTheRunBeforeAnyRequest) {
  fixture_server site;
  site.set_default(http_reply("<html>page</html>"));
  struct row {
    std::string word;
    std::string message;
  };
  // A line break inside a --header value would become a second header line in each request, so
  // both "\r\n" and a bare "\n" are refused. "--load-cookies" without "=" must not take the
  // address after it as its file.
  const row rows[] = {
      {"--header=X-A: 1\r\nX-Injected: 2", "Option --header needs one header line"},
      {"--header=X-A: 1\nX-Injected: 2", "Option --header needs one header line"},
      {"--header=no colon here", "Option --header needs one header line"},
      {"--header=: empty name", "Option --header needs one header line"},
      {"--load-cookies", "Option --load-cookies needs a file"},
      {"--save-cookies=", "Option --save-cookies needs a file"},
      {"--password=", "Option --password needs a password"},
      {"--user=" + std::string(256, 'u'), "Option --user needs a name"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    const run_result result = run({r.word, site.host() + "/index.html"});
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
  }
  // One server serves every row, so this single check after the loop covers them all.
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
