// A mirror survives being killed at any moment.  The generated site of
// many small pages is served by nginx on 127.0.0.1; the real program is
// killed with SIGKILL at moments spread over its crawl, from before its
// first request to its last file, and then continued as its user would;
// every continued copy must hold exactly the files and bytes of a clean
// mirror made in one run.  The same for an update over a finished mirror
// after the site changed: pages changed, removed and added.
//
// An update does not delete what it no longer finds: the copy of a page
// removed from the site stays as it was saved, so the tree an update
// leaves is the clean mirror of the changed site plus those old copies.
//
// The cases run a few at a time, each in its own directory; under the
// sanitizers on a smaller site.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/generated_site.h"
#include "tests/support/golden.h"
#include "tests/support/link_checker.h"
#include "tests/support/site_run.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;
using clock_type = std::chrono::steady_clock;

// The sanitizers slow a crawl several times over: their runs take a
// smaller site, which still spreads the moments over many files.
int site_pages() { return sanitized() ? 1000 : 5000; }
constexpr int site_seed = 11;
constexpr int change_percent = 5;
constexpr int parallel_runs = 3;
constexpr auto run_limit = std::chrono::seconds(120);

// The moments of the kills, as fractions of a clean run's duration: a few
// very early (while the first pages are asked for), then spread evenly,
// then a few at the very end (the last files and the run's end).
const std::vector<double> mirror_moments{0.005, 0.02, 0.04, 0.08, 0.13, 0.19, 0.25,
                                         0.31,  0.38, 0.44, 0.5,  0.56, 0.63, 0.69,
                                         0.75,  0.81, 0.87, 0.93, 0.97, 0.995};
const std::vector<double> update_moments{0.01, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 0.97};

// Runs job(0) .. job(count - 1), parallel_runs of them at a time.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < parallel_runs; ++w)
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  for (std::thread& t : workers) t.join();
}

std::string percent(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", fraction * 100);
  return buf;
}

// The differences of a tree from the expected one (tree_differences with
// the expected tree first), counted by kind, then the first ones.
std::string summary(const std::vector<std::string>& differences) {
  const std::map<std::string, std::string> kind_names{{" (differs)", " with other bytes"},
                                                      {" (only in the first)", " missing"},
                                                      {" (only in the second)", " extra"}};
  std::map<std::string, int> kinds;
  for (const std::string& d : differences) ++kinds[d.substr(d.rfind(" ("))];
  std::string s = std::to_string(differences.size()) + " files differ:";
  for (const auto& [kind, n] : kinds) {
    const auto name = kind_names.find(kind);
    s += " " + std::to_string(n) + (name == kind_names.end() ? kind : name->second);
  }
  return s + "\n" + first_lines(differences);
}

// What one killed run and its continuation left.
struct kill_outcome {
  double fraction = 0;
  bool landed = false;          // the run was still going when it was killed
  clock_type::duration lasted{};  // how long a run that ended before its kill took
  std::size_t saved_at_kill = 0;
  bool continued = false;       // the continuation ended with "Done."
  bool lock_left = false;       // the lock file outlived the continuation
  std::vector<std::string> differences;  // against the expected tree
};

std::string describe(const kill_outcome& o) {
  std::string s = "killed at " + percent(o.fraction) + " of a whole run (" +
                  (o.landed ? "while running" : "after it had ended") + ", " +
                  std::to_string(o.saved_at_kill) + " files saved)";
  if (!o.continued) s += "; the continuation did not end with \"Done.\"";
  if (o.lock_left) s += "; the lock file stayed";
  if (!o.differences.empty()) s += "; " + summary(o.differences);
  return s;
}

class KilledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path() / "site";
    ASSERT_TRUE(generate_site(root_, site_pages(), site_seed)) << generator_path();
    // Dated long ago, so that a page changed later never shares its date.
    set_all_times(root_, 1000000000);
    server_ = std::make_unique<nginx_site>(root_, dir_.path() / "nginx");
    ASSERT_TRUE(server_->running());
    first_args_ = {server_->host() + "/index.html"};
  }

  // A fresh directory, the working directory of the runs that make a
  // mirror in it (with no -O, so that a copy of it is a mirror too).
  fs::path fresh_dir(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p;
  }

  // A first mirror in `dir`; its duration.
  clock_type::duration clean_mirror(const fs::path& dir, bool& ok) {
    const auto start = clock_type::now();
    const run_result r = run_corvane(first_args_, dir, "", run_limit, error_output::discarded);
    ok = r.status == 0 && r.output.find("Done.\n") != std::string::npos;
    return clock_type::now() - start;
  }

  // Continues the interrupted mirror in `dir` as its user would: corvane
  // without arguments, yes to its question; when that finds nothing to go
  // on with (killed before its cache and command memory were written), the
  // first command again, yes to its question.
  run_result continue_mirror(const fs::path& dir) {
    run_result r = run_corvane({}, dir, "y\n", run_limit, error_output::discarded);
    if (r.output.find(continue_question_) != std::string::npos ||
        r.output.find(update_question_) != std::string::npos)
      return r;
    return run_corvane(first_args_, dir, "y\n", run_limit, error_output::discarded);
  }

  // Starts `args` in `dir` with `input`, kills it `after` its start, then
  // continues it and compares the tree with `expected`.
  kill_outcome kill_and_continue(const fs::path& dir, const std::vector<std::string>& args,
                                 const std::string& input, clock_type::duration after,
                                 const std::map<std::string, std::string>& expected) {
    kill_outcome o;
    const auto start = clock_type::now();
    child_setup setup;
    setup.input = input;
    const pid_t pid = start_corvane(args, dir, setup);
    if (pid <= 0) return o;
    // Watched until the moment, so that a run that ends first tells how
    // long it took.
    int wstatus = 0;
    bool ended = false;
    while (clock_type::now() < start + after) {
      if (waitpid(pid, &wstatus, WNOHANG) == pid) {
        ended = true;
        o.lasted = clock_type::now() - start;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      o.landed = wait_corvane(pid, std::chrono::seconds(30)) == -1;
    }
    o.saved_at_kill = list_files(dir).size();
    const run_result r = continue_mirror(dir);
    o.continued = r.status == 0 && r.output.find("Done.\n") != std::string::npos;
    o.lock_left = fs::exists(dir / "lkv-in_progress.lock");
    o.differences = tree_differences(expected, mirror_files(dir));
    return o;
  }

  // Kills a run at each moment (fractions of `duration`), each in its own
  // directory prepared by `prepare`, and checks every outcome.
  void kill_at(const std::vector<double>& moments, clock_type::duration duration,
               const std::string& name, const std::function<void(const fs::path&)>& prepare,
               const std::vector<std::string>& args, const std::string& input,
               const std::map<std::string, std::string>& expected) {
    std::vector<kill_outcome> outcomes(moments.size());
    run_in_parallel(moments.size(), [&](std::size_t i) {
      // Runs side by side vary in speed: a run that ended before its
      // moment is run again, the moment then taken of its own duration.
      auto whole = duration;
      for (int attempt = 0; attempt < 5; ++attempt) {
        const fs::path dir =
            fresh_dir(name + "-" + std::to_string(i) + "-" + std::to_string(attempt));
        prepare(dir);
        const auto after = std::chrono::duration_cast<clock_type::duration>(whole * moments[i]);
        outcomes[i] = kill_and_continue(dir, args, input, after, expected);
        outcomes[i].fraction = moments[i];
        if (outcomes[i].landed || outcomes[i].lasted == clock_type::duration{}) break;
        whole = outcomes[i].lasted;
      }
    });
    for (const kill_outcome& o : outcomes) {
      SCOPED_TRACE(describe(o));
      EXPECT_TRUE(o.continued);
      EXPECT_FALSE(o.lock_left);
      EXPECT_TRUE(o.differences.empty());
      // Only the last moments may still come after a run's end: a loaded
      // machine makes one run a fifth quicker than the next.
      if (o.fraction < 0.8) {
        EXPECT_TRUE(o.landed);
      }
    }
  }

  temp_dir dir_{"corvane-kill"};
  fs::path root_;
  std::unique_ptr<nginx_site> server_;
  std::vector<std::string> first_args_;
  const std::string continue_question_ = golden("question-continue.txt");
  const std::string update_question_ = golden("question-update.txt");
};

// The mirror, a finished update of it and the clean mirror of the changed
// site, for the update cases.
struct update_setting {
  fs::path base;                                   // the finished first mirror
  std::map<std::string, std::string> expected;     // what an update must leave
  clock_type::duration update_duration{};          // of an update not killed
};

TEST_F(KilledRuns, MirrorKilledAtAnyMomentThenContinuedIsTheCleanMirror) {
  // Clean mirrors made side by side, as the killed runs will be: the
  // reference, and the duration the moments are fractions of.
  std::vector<clock_type::duration> durations(parallel_runs);
  std::vector<char> ok(parallel_runs, 0);
  run_in_parallel(parallel_runs, [&](std::size_t i) {
    bool done = false;
    durations[i] = clean_mirror(fresh_dir("clean-" + std::to_string(i)), done);
    ok[i] = done;
  });
  for (int i = 0; i < parallel_runs; ++i) ASSERT_TRUE(ok[i]) << "clean mirror " << i;
  const fs::path clean = dir_.path() / "clean-0";
  const auto reference = mirror_files(clean);
  // The crawl makes the same tree every time, or no comparison means much.
  for (int i = 1; i < parallel_runs; ++i) {
    const auto other = tree_differences(reference, mirror_files(dir_.path() / ("clean-" + std::to_string(i))));
    ASSERT_TRUE(other.empty()) << "clean mirrors differ:\n" << first_lines(other);
  }
  const link_report report = check_mirror(clean.string(), root_.string(), {server_->host(), "/index.html", {}, {}});
  EXPECT_TRUE(report.complete()) << report.summary();
  EXPECT_GT(report.reachable_files, static_cast<std::size_t>(site_pages()));
  clock_type::duration duration{};
  for (const auto& d : durations) duration += d / parallel_runs;

  kill_at(mirror_moments, duration, "kill", [](const fs::path&) {}, first_args_, "", reference);
}

class KilledUpdates : public KilledRuns {
 protected:
  // The first mirror, copies of it for `copies` updates ("update-<i>"),
  // the site changed, the clean mirror of the changed site, and one update
  // run to its end over the first copy.
  void prepare_updates(update_setting& s) {
    s.base = fresh_dir("base");
    bool ok = false;
    clean_mirror(s.base, ok);
    ASSERT_TRUE(ok) << "first mirror";
    const auto before = mirror_files(s.base);
    ASSERT_TRUE(generate_site(root_, site_pages(), site_seed, change_percent));
    const fs::path changed = fresh_dir("changed");
    clean_mirror(changed, ok);
    ASSERT_TRUE(ok) << "clean mirror of the changed site";
    s.expected = mirror_files(changed);
    // The removed pages' old copies stay.
    std::size_t kept = 0;
    for (const auto& [name, bytes] : before)
      if (s.expected.emplace(name, bytes).second) ++kept;
    ASSERT_EQ(kept, static_cast<std::size_t>(site_pages() * change_percent / 100))
        << "pages removed from the site";
  }

  void copy_base(const update_setting& s, const fs::path& to) {
    std::error_code error;
    fs::copy(s.base, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
  }

  // Updates of copies of the first mirror, side by side as the killed
  // runs will be, each run to its end: each must leave the expected tree,
  // and their mean duration is the one the moments are fractions of.
  void update_to_end(update_setting& s) {
    std::vector<clock_type::duration> durations(parallel_runs);
    std::vector<run_result> results(parallel_runs);
    std::vector<std::vector<std::string>> differences(parallel_runs);
    run_in_parallel(parallel_runs, [&](std::size_t i) {
      const fs::path dir = fresh_dir("update-" + std::to_string(i));
      copy_base(s, dir);
      const auto start = clock_type::now();
      results[i] = run_corvane({}, dir, "y\n", run_limit, error_output::discarded);
      durations[i] = clock_type::now() - start;
      differences[i] = tree_differences(s.expected, mirror_files(dir));
    });
    for (int i = 0; i < parallel_runs; ++i) {
      SCOPED_TRACE("update " + std::to_string(i));
      EXPECT_NE(results[i].output.find(update_question_), std::string::npos)
          << results[i].output.substr(0, 500);
      EXPECT_EQ(results[i].status, 0);
      EXPECT_TRUE(differences[i].empty()) << summary(differences[i]);
      s.update_duration += durations[i] / parallel_runs;
    }
  }
};

TEST_F(KilledUpdates, UpdateOfTheChangedSiteTakesItsChangesAndKeepsRemovedPages) {
  update_setting s;
  ASSERT_NO_FATAL_FAILURE(prepare_updates(s));
  update_to_end(s);
}

// An interrupted update goes on as an update: pages changed on the site
// are fetched anew, pages added arrive, pages removed go.
TEST_F(KilledUpdates, UpdateKilledAtAnyMomentThenContinuedIsTheFinishedUpdate) {
  update_setting s;
  ASSERT_NO_FATAL_FAILURE(prepare_updates(s));
  ASSERT_NO_FATAL_FAILURE(update_to_end(s));
  kill_at(update_moments, s.update_duration, "killed-update",
          [&](const fs::path& dir) { copy_base(s, dir); }, {}, "y\n", s.expected);
}

}  // namespace
