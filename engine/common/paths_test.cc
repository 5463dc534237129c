// Directory texts: where a remembered mirror directory lies from the
// directory in which its command memory was found.
#include "engine/common/paths.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(RelocatedDir, RememberedMirrorFromWhereTheMemoryWasFound) {
  const struct {
    const char* mirror;    // remembered mirror directory
    const char* logs;      // remembered logs directory (holding the memory)
    const char* found_in;  // where this run found the memory
    const char* expected;
  } rows[] = {
      // "-O site", run again inside site/ or from where it was made.
      {"site/", "site/", "", ""},
      {"site/", "site/", "site/", "site/"},
      {"a/b/", "a/b/", "/srv/copy/", "/srv/copy/"},
      {"./site/", "site/./", "", ""},
      // "-O mirror,logs": the mirror beside the logs.
      {"mirror/", "logs/", "", "../mirror/"},
      {"mirror/", "logs/", "/srv/w/logs/", "/srv/w/logs/../mirror/"},
      {"out/mirror/", "out/logs/", "", "../mirror/"},
      {"out/", "out/logs/", "", "../"},
      {"out/sub/", "out/", "x/", "x/sub/"},
      // The earlier run's own directory.
      {"", "site/", "", "../"},
      {"site/", "", "w/", "w/site/"},
      {"", "", "w/", "w/"},
      // Absolute mirrors need nothing; an absolute logs directory or a ".."
      // in it leaves no way to tell where the earlier run started.
      {"/srv/mirror/", "logs/", "x/", "/srv/mirror/"},
      {"C:/mirror/", "logs/", "x/", "C:/mirror/"},
      {"mirror/", "/var/logs/", "x/", "mirror/"},
      {"mirror/", "../logs/", "x/", "mirror/"},
      {"../shared/mirror/", "../shared/logs/", "x/", "x/../mirror/"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(relocated_dir(row.mirror, row.logs, row.found_in), row.expected)
        << "mirror '" << row.mirror << "' logs '" << row.logs << "' found in '" << row.found_in
        << "'";
  }
}

}  // namespace
}  // namespace corvane
