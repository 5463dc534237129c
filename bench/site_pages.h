// The HTML pages of a documentation site installed on this machine, read
// into memory once, for the benchmarks that scan whole sites.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/naming/mime.h"

namespace corvane::bench {

// Every page under root as (path below root beginning with "/", bytes),
// in directory order; none when the site is not installed.
inline std::vector<std::pair<std::string, std::string>> read_site_pages(const char* root_name) {
  std::vector<std::pair<std::string, std::string>> read;
  std::error_code error;
  const std::filesystem::path root(root_name);
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string name = it->path().string();
    if (is_html_name(name.c_str()) != 1) continue;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    read.emplace_back(name.substr(std::strlen(root_name)), text.str());
  }
  return read;
}

}  // namespace corvane::bench
