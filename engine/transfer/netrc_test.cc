/*
 * Feeds small netrc texts to find_netrc_login and checks the found flag, login and password it
 * returns. The first test asks one text for several machines, so each row depends on where its
 * entry stands in the token order. The second covers texts with no matching entry and texts that
 * end in the middle of one. The last checks basic_credentials, which joins user and password with
 * a colon and encodes the result in Base64.
 */
#include "engine/transfer/netrc.h"

#include <gtest/gtest.h>

#include "engine/transfer/login.h"

namespace corvane {
namespace {

TEST(Netrc, TheMachinesEntryOrTheDefault) {
  const char* file =
      "# comments are not part of the format, but a lone word does no harm\n"
      "machine first.example login one password pw1\n"
      "machine Second.Example\n"
      "  login \"two words\"\n"
      "  password \"quote\\\" inside\"\n"
      "  account ignored\n"
      "macdef init\n"
      "machine inside.macro login no password no\n"
      "\n"
      "machine first.example login dup password dup\n"
      "machine nopass.example login lonely\n"
      "default login anonymous password guest\n"
      "machine after.default login late password late\n";
  // The password of a row is empty where the entry gives none: nopass.example is found, and the
  // "default" token after it ends the search before guest could fill the gap.
  struct row {
    const char* machine;
    bool found;
    const char* login;
    const char* password;
  };
  // A default entry does not stop the search, so after.default still gets its own values although
  // it stands later in the text.
  const row rows[] = {
      {"first.example", true, "one", "pw1"},  // the first entry wins
      {"second.example", true, "two words", "quote\" inside"},
      {"SECOND.EXAMPLE", true, "two words", "quote\" inside"},
      {"inside.macro", true, "anonymous", "guest"},  // a macro body is no entry
      {"nopass.example", true, "lonely", ""},
      {"after.default", true, "late", "late"},
      {"unknown.example", true, "anonymous", "guest"},
  };
  for (const row& r : rows) {
    const netrc_login got = find_netrc_login(file, r.machine);
    EXPECT_EQ(got.found, r.found) << r.machine;
    EXPECT_EQ(got.login, r.login) << r.machine;
    EXPECT_EQ(got.password, r.password) << r.machine;
  }
}

TEST(Netrc, NoEntryAndCutFiles) {
  // Only a full name matches, so the entry of a.example.org does not serve a.example. Values
  // before the first entry belong to nobody.
  const char* files[] = {
      "", "machine", "login stray password stray",
      "machine other login x password y", "machine a.example.org login x",
  };
  for (const char* file : files) {
    EXPECT_FALSE(find_netrc_login(file, "a.example").found) << file;
  }
  // The missing value after "password" ends the reading, but the entry already counts as found and
  // keeps the login read before it.
  const netrc_login cut = find_netrc_login("machine a.example login x password", "a.example");
  EXPECT_TRUE(cut.found);
  EXPECT_EQ(cut.login, "x");
  EXPECT_EQ(cut.password, "");
}

TEST(BasicCredentials, Base64OfUserAndPassword) {
  // The example of RFC 7617, and every padding length.
  EXPECT_EQ(basic_credentials("Aladdin", "open sesame"), "QWgmTVQrizupeAZnTFYvy4DjXS==");
  // "a:" is two bytes and needs one "=", while "ab:" and ":xy" are three bytes and need none.
  EXPECT_EQ(basic_credentials("a", ""), "YTo=");
  EXPECT_EQ(basic_credentials("ab", ""), "YWI6");
  EXPECT_EQ(basic_credentials("", "xy"), "Onh5");
  // Bytes above 0x7f must be encoded as unsigned values: ff fe 3a 80 gives "//46" and then "gA==".
  EXPECT_EQ(basic_credentials("\xff\xfe", "\x80"), "//46gA==");
}

}  // namespace
}  // namespace corvane
