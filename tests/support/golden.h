// The texts users see, kept byte for byte in files under
// tests/data/golden/ (one file per text, line ends as written), so that a
// test compares output with the file instead of a literal of its own.
// A question that ends with the remembered command holds only its fixed
// head ("... OK to Update corvane "); the test appends the rest.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace corvane::testing {

// The bytes of tests/data/golden/<name>; a test fails when the file is
// missing or empty.
inline std::string golden(const std::string& name) {
  const std::string text =
      read_file(std::filesystem::path(CORVANE_SOURCE_DIR) / "tests" / "data" / "golden" / name);
  if (text.empty()) ADD_FAILURE() << "golden file " << name << " is missing or empty";
  return text;
}

// The usage text's page (1 to 6) for the program name program: the
// golden page, written for "prog", with that name where "prog" stands
// after "usage: " and after "example: ".
inline std::string usage_page(int page, const std::string& program = "prog") {
  std::string text = golden("usage-page-" + std::to_string(page) + ".txt");
  for (const std::string before : {"usage: ", "example: "}) {
    const std::string at = before + "prog ";
    for (std::size_t p = text.find(at); p != std::string::npos; p = text.find(at, p)) {
      text.replace(p + before.size(), 4, program);
      p += before.size() + program.size();
    }
  }
  return text;
}

// The whole usage text, unpaged.
inline std::string usage_text(const std::string& program) {
  std::string text;
  for (int page = 1; page <= 6; ++page) text += usage_page(page, program);
  return text;
}

// The same, paged: every page followed by the prompt and the page line
// that any answer but "q" brings.
inline std::string paged_usage_text(const std::string& program) {
  std::string text;
  for (int page = 1; page <= 6; ++page) {
    text += usage_page(page, program) + golden("usage-prompt.txt") + "Page " +
            std::to_string(page + 1) + "\n\n";
  }
  return text;
}

}  // namespace corvane::testing
