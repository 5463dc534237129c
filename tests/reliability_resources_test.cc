// The corvane program when the places it writes in are hostile or run
// out: symbolic links planted in the mirror and log directories, a disk
// that fills during the crawl, output directories that cannot be written.
// Every case runs the real binary against a loopback server.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_server.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using corvane::testing::fixture_server;
using corvane::testing::http_reply;
using corvane::testing::read_file;
using corvane::testing::run_result;
using corvane::testing::write_file;

constexpr int file_error_status = 3;

// A small site: a start page, a page in a directory, a page beside it and
// binary files, with the bytes each one is served with.
struct small_site {
  explicit small_site(int binaries, std::size_t binary_size) {
    std::string index = "<html><head><title>Start</title></head><body>\n"
                        "<a href=\"sub/a.html\">a</a> <a href=\"page.html\">p</a>\n";
    for (int i = 0; i < binaries; ++i) {
      std::string bytes(binary_size, '\0');
      for (std::size_t b = 0; b < bytes.size(); ++b) {
        bytes[b] = static_cast<char>((b * 131 + static_cast<std::size_t>(i) * 7) % 251);
      }
      const std::string name = "f" + std::to_string(i) + ".bin";
      server.serve("/" + name, http_reply(bytes, "application/octet-stream"));
      index += "<a href=\"" + name + "\">" + name + "</a>\n";
    }
    index += "</body></html>";
    server.serve("/", http_reply(index));
    server.serve("/sub/a.html", http_reply("<html><body>a</body></html>"));
    server.serve("/page.html", http_reply("<html><body>page</body></html>"));
  }
  std::string address() const { return "http://" + server.host() + "/"; }
  // The directory of the site's files under a mirror.
  std::string site_dir() const { return "127.0.0.1_" + std::to_string(server.port()); }

  fixture_server server;
};

// Every regular file under root by its path relative to root, bytes and
// all, leaving out the program's own files (logs, cache, lock).
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (name.rfind("lkv-", 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = read_file(it->path());
  }
  return files;
}

class Resources : public corvane::testing::temp_dir_test {
 protected:
  Resources() : temp_dir_test("resources") {}

  run_result run(const std::vector<std::string>& args, const fs::path& cwd,
                 const std::string& input = "") {
    const run_result r = corvane::testing::run_corvane(args, cwd, input, std::chrono::seconds(60));
    if (r.timed_out) ADD_FAILURE() << "corvane did not end in time";
    return r;
  }
};

TEST_F(Resources, PlantedSymbolicLinksAreNeverWrittenThrough) {
  small_site site(2, 3000);
  const std::string s = "site/" + site.site_dir() + "/";
  struct row {
    std::string link;   // planted under the work directory
    bool to_directory;  // points to a directory outside, else to a file
    bool refused;       // the run says it and ends with the file error
  };
  const row rows[] = {
      {s + "sub", true, true},                // a directory of the copy
      {s + "page.html", false, true},         // a page saved from memory
      {s + "f0.bin", false, true},            // a body written as it arrives
      {"site/index.html", false, true},       // the local index
      {"site/lkv-log.txt", false, true},      // the logs
      {"site/lkv-err.txt", false, true},
      {"site/lkv-cache", true, true},         // the cache directory
      {"site/lkv-cache/doit.log", false, true},
      // An old lock file and a half cache pair are removed by design
      // before anything is written: the link goes, not its target.
      {"site/lkv-in_progress.lock", false, false},
      {"site/lkv-cache/new.dat", false, false},
      {"site/lkv-cache/new.ndx", false, false},
  };
  int case_number = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.link);
    const fs::path work = dir_ / ("case" + std::to_string(++case_number));
    const fs::path outside = work / "outside";
    fs::create_directories(outside / "dir");
    write_file(outside / "victim", "untouched");
    const fs::path link = work / r.link;
    fs::create_directories(link.parent_path());
    fs::create_directories(work / "site/lkv-cache");
    if (r.to_directory) {
      fs::remove_all(link);
      fs::create_directory_symlink(outside / "dir", link);
    } else {
      fs::create_symlink(outside / "victim", link);
    }

    const run_result result = run({site.address(), "-O", "site"}, work);

    EXPECT_EQ(read_file(outside / "victim"), "untouched");
    EXPECT_TRUE(fs::is_empty(outside / "dir"));
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    if (r.refused) {
      EXPECT_EQ(result.status, file_error_status) << result.output;
      EXPECT_NE(result.output.find("Error: can not write site/"), std::string::npos)
          << result.output;
      EXPECT_NE(result.output.find(": " + r.link + " is a symbolic link\n"), std::string::npos)
          << result.output;
      // The link stays, or is removed; it never becomes the run's file.
      const fs::file_status status = fs::symlink_status(link);
      EXPECT_TRUE(!fs::exists(status) || fs::is_symlink(status));
    } else {
      EXPECT_EQ(result.status, 0) << result.output;
    }
    // Nothing half written is left beside a final name.
    for (const auto& entry : fs::recursive_directory_iterator(work / "site")) {
      EXPECT_EQ(entry.path().string().find(".lkv-part"), std::string::npos) << entry.path();
    }
  }
}

// A tmpfs of the test's own, unmounted on every way out.
class small_disk {
 public:
  small_disk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~small_disk() {
    if (mounted_) (void)::umount2(at_.c_str(), MNT_DETACH);
  }
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] bool grow(const std::string& size) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST_F(Resources, FullDiskStopsTheRunAndAContinueCompletesTheMirror) {
  // About 1.2 MB of files for a disk of 400 KB.
  small_site site(30, 40000);
  const fs::path clean = dir_ / "clean";
  fs::create_directories(clean);
  ASSERT_EQ(run({site.address(), "-O", clean.string()}, clean).status, 0);
  const auto expected = files_under(clean);
  ASSERT_EQ(expected.size(), 34u);  // 30 files, three pages, the local index

  const fs::path mirror = dir_ / "mirror";
  small_disk disk(mirror, "400k");
  // Where a file system of its own cannot be had, a size limit on every
  // file of the run fails its writes the same way.
  std::unique_ptr<corvane::testing::file_size_limit> limit;
  if (!disk.mounted()) limit = std::make_unique<corvane::testing::file_size_limit>(30000);

  const run_result full = run({site.address(), "-O", mirror.string()}, mirror);
  limit.reset();
  EXPECT_EQ(full.status, file_error_status) << full.output;
  const std::string reason = disk.mounted() ? "No space left on device" : "File too large";
  const std::size_t said = full.output.find("Error: can not write " + mirror.string() + "/");
  ASSERT_NE(said, std::string::npos) << full.output;
  const std::string line = full.output.substr(said, full.output.find('\n', said) - said);
  EXPECT_EQ(line.substr(line.size() - reason.size() - 2), ": " + reason) << line;
  EXPECT_EQ(full.output.find("Error: can not write", said + 1), std::string::npos) << full.output;
  EXPECT_EQ(full.output.find("Done."), std::string::npos) << full.output;
  EXPECT_FALSE(fs::exists(mirror / "lkv-in_progress.lock"));
  // Whatever is under a final name is whole; some files are missing.
  const auto partial = files_under(mirror);
  EXPECT_LT(partial.size(), expected.size());
  for (const auto& [name, bytes] : partial) {
    EXPECT_EQ(name.find(".lkv-part"), std::string::npos) << name;
    const auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << "unexpected file " << name;
    } else {
      EXPECT_TRUE(bytes == it->second) << name << " holds " << bytes.size() << " bytes";
    }
  }

  // Space freed: the run started again without arguments in the mirror
  // (the command memory's) completes it.
  if (disk.mounted()) {
    ASSERT_TRUE(disk.grow("8m"));
  }
  const run_result again = run({}, mirror, "y\n");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("Done."), std::string::npos) << again.output;
  EXPECT_TRUE(files_under(mirror) == expected);
}

TEST_F(Resources, UnwritableOutputIsRefusedBeforeTheCrawl) {
  small_site site(1, 100);
  struct row {
    std::string name;
    std::string reason;  // in the error line
  };
  std::vector<row> rows = {{"file", "Not a directory"}};
  const fs::path read_only = dir_ / "read-only";
  small_disk disk(read_only, "64k");
  if (disk.mounted() &&
      ::mount("tmpfs", read_only.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0) {
    rows.push_back({"read-only", "Read-only file system"});
  }
  write_file(dir_ / "file", "a regular file");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const run_result result = run({site.address(), "-O", r.name}, dir_);
    EXPECT_EQ(result.status, file_error_status) << result.output;
    EXPECT_NE(result.output.find("Error: can not write " + r.name + "/"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(": " + r.reason + "\n"), std::string::npos) << result.output;
    // Refused before anything was asked of the server.
    EXPECT_EQ(site.server.request_count("/"), 0);
  }
  EXPECT_EQ(read_file(dir_ / "file"), "a regular file");
}

}  // namespace
