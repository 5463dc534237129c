// The web archive read back by an independent reader: warcio (npm),
// driven by warc_check.mjs beside this file.  scripts/setup.sh installs
// warcio into .tools/warcio under the sources (or CORVANE_WARCIO_DIR).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// What warc_check.mjs said: its whole output (one line per record, "FAIL"
// lines for faults) and whether it found none.
struct warc_check_result {
  bool passed = false;
  std::string output;
};

// Empty when node and warcio are there; else why not, for the test to skip
// (no node) or fail (node without warcio: the set-up was not run).
std::string warc_reader_missing(bool& node_missing);

// Checks archive (and cdx when not empty) and that each (address, file)
// pair has a response whose content is the file's bytes.
warc_check_result check_archive(
    const std::filesystem::path& archive, const std::filesystem::path& cdx,
    const std::vector<std::pair<std::string, std::filesystem::path>>& contents);

}  // namespace corvane::testing
