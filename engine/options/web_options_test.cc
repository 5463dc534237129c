#include "engine/options/web_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(PublicCommandLine, SecretValuesAreLeftOut) {
  struct row {
    std::vector<std::string> words;
    std::string line;
  };
  const row rows[] = {
      {{"corvane", "h", "--warc-file=a"}, "corvane h --warc-file=a"},
      {{"corvane", "--password=hunter2", "h"}, "corvane --password=******** h"},
      {{"corvane", "--header=Cookie: s=1", "--header=X: y"}, "corvane --header=******** --header=********"},
      // A word that reads as a secret option is hidden wherever it stands;
      // an address that merely holds such a text is not.
      {{"corvane", "-O", "--password=x/", "http://h/--header=1"},
       "corvane -O --password=******** http://h/--header=1"},
      {{"corvane", "--passwords=x", "--password"}, "corvane --passwords=x --password"},
      {{"corvane", "-O", "my dir", "h"}, "corvane -O \"my dir\" h"},
  };
  for (const row& r : rows) EXPECT_EQ(public_command_line(r.words), r.line) << r.line;
  EXPECT_TRUE(is_secret_word("--password"));
  EXPECT_TRUE(is_secret_word("--header"));
  EXPECT_FALSE(is_secret_word("--warc-file"));
}

}  // namespace
}  // namespace corvane
