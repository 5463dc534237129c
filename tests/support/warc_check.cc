/*
 * Runs an outside reader over a web archive and turns its exit status into pass or fail.
 * warc_reader_missing looks for node and the warcio package; check_archive builds one shell
 * command, runs it through popen and gathers what it prints. Both find the package through
 * warcio_modules.
 */
#include "tests/support/warc_check.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::testing {
namespace {

std::filesystem::path warcio_modules() {
  // A variable set to nothing counts as unset.
  if (const char* dir = std::getenv("CORVANE_WARCIO_DIR"); dir && *dir) {
    return std::filesystem::path(dir) / "node_modules";
  }
  return std::filesystem::path(CORVANE_SOURCE_DIR) / ".tools" / "warcio" / "node_modules";
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Ends the quoted text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string warc_reader_missing(bool& node_missing) {
  node_missing = std::system("node --version >/dev/null 2>&1") != 0;
  if (node_missing) return "node is not installed (scripts/setup.sh installs nodejs)";
  if (!std::filesystem::exists(warcio_modules() / "warcio" / "package.json")) {
    return "warcio is not installed in " + warcio_modules().string() + ": run scripts/setup.sh";
  }
  return "";
}

warc_check_result check_archive(
    const std::filesystem::path& archive, const std::filesystem::path& cdx,
    const std::vector<std::pair<std::string, std::filesystem::path>>& contents) {
  std::string command =
      "node " +
      quoted((std::filesystem::path(CORVANE_SOURCE_DIR) / "tests" / "support" / "warc_check.mjs")
                 .string()) +
      " " + quoted(warcio_modules().string()) + " " + quoted(archive.string());
  if (!cdx.empty()) command += " " + quoted("--cdx=" + cdx.string());
  for (const auto& [address, file] : contents)
    command += " " + quoted(address + "=" + file.string());
  // popen reads standard output only, so errors are joined to it.
  command += " 2>&1";
  warc_check_result result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    result.output = "could not start node";
    return result;
  }
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // A reader killed by a signal has no exit status, so it does not pass.
  result.passed = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace corvane::testing
