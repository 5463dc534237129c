#include "engine/transfer/dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

TEST(FormatDuration, Table) {
  struct row {
    double seconds;
    const char* expected;
  };
  const row rows[] = {
      {59, "59 seconds"},
      {60, "1 minutes 0 seconds"},
      {3600, "1 hours 0 minutes 0 seconds"},
      {86400 + 3600 + 60 + 1, "1 days, 1 hours 1 minutes 1 seconds"},
      {59.9, "59 seconds"},
      {3599.9, "59 minutes 59 seconds"},
      {86399.99, "23 hours 59 minutes 59 seconds"},
      {86400, "1 days, 0 hours 0 minutes 0 seconds"},
      {0, "0 seconds"},
      {0.5, "0 seconds"},
      {-5, "0 seconds"},
      {-1e300, "0 seconds"},
      {std::numeric_limits<double>::quiet_NaN(), "0 seconds"},
      {1e300, "365000000 days, 0 hours 0 minutes 0 seconds"},
      {std::numeric_limits<double>::infinity(), "365000000 days, 0 hours 0 minutes 0 seconds"},
  };
  for (const row& r : rows) {
    char out[128];
    format_duration(out, sizeof out, r.seconds);
    EXPECT_STREQ(out, r.expected) << "seconds " << r.seconds;
  }
}

TEST(FormatDuration, ShortBufferIsCutAndTerminated) {
  char out[12];
  std::memset(out, 'Z', sizeof out);
  format_duration(out, 8, 90061);
  EXPECT_STREQ(out, "1 days,");
  EXPECT_EQ(out[8], 'Z');
}

TEST(HttpDate, FixedTimes) {
  struct row {
    std::time_t when;
    const char* expected;
  };
  const row rows[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {913385109, "Fri, 11 Dec 1998 14:05:09 GMT"},
      {914249109, "Mon, 21 Dec 1998 14:05:09 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1719792000 + 86399, "Mon, 01 Jul 2024 23:59:59 GMT"},
  };
  for (const row& r : rows) {
    char out[date_text_size];
    format_http_date(out, sizeof out, r.when);
    EXPECT_STREQ(out, r.expected) << "time " << static_cast<long long>(r.when);
  }
}

// Reads a date written as "%a, %d %b %Y %H:%M:%S" followed by suffix, with
// English names; returns false when the text has another form.
bool parse_english_date(const char* text, const char* suffix, std::tm& t) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char day[4] = "";
  char month[4] = "";
  int consumed = 0;
  t = std::tm{};
  if (std::sscanf(text, "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d%n", day, &t.tm_mday, month,
                  &t.tm_year, &t.tm_hour, &t.tm_min, &t.tm_sec, &consumed) != 7) {
    return false;
  }
  if (std::strcmp(text + consumed, suffix) != 0) return false;
  t.tm_year -= 1900;
  t.tm_mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(month, months[i]) == 0) t.tm_mon = i;
  }
  t.tm_wday = -1;
  for (int i = 0; i < 7; ++i) {
    if (std::strcmp(day, days[i]) == 0) t.tm_wday = i;
  }
  return t.tm_mon >= 0 && t.tm_wday >= 0;
}

// Checks that http_date_now and local_date_now give the current time in
// English, whatever locale is active.
void expect_current_dates_in_english() {
  const std::time_t before = std::time(nullptr);
  char http[date_text_size];
  char local[date_text_size];
  http_date_now(http);
  local_date_now(local);
  const std::time_t after = std::time(nullptr);

  std::tm t{};
  ASSERT_TRUE(parse_english_date(http, " GMT", t)) << http;
  const int wday = t.tm_wday;
  const std::time_t http_time = timegm(&t);
  EXPECT_GE(http_time, before) << http;
  EXPECT_LE(http_time, after) << http;
  EXPECT_EQ(t.tm_wday, wday) << "weekday does not match the date: " << http;

  ASSERT_TRUE(parse_english_date(local, "", t)) << local;
  const int local_wday = t.tm_wday;
  t.tm_isdst = -1;
  const std::time_t local_time = std::mktime(&t);
  // One hour of slack for a daylight-saving change between the calls.
  EXPECT_LE(std::llabs(static_cast<long long>(local_time - before)), 3600 + 2) << local;
  EXPECT_EQ(t.tm_wday, local_wday) << "weekday does not match the date: " << local;
}

TEST(HttpDate, NowInTheCLocale) { expect_current_dates_in_english(); }

// Makes a German locale in a temporary directory and activates it for the
// test, so the dates are shown to ignore the user's language.
class GermanLocale : public testing::temp_dir_test {
 protected:
  GermanLocale() : temp_dir_test("locale") {}
  void SetUp() override {
    temp_dir_test::SetUp();
    // The machine may have no such locale installed; localedef builds one
    // from the system's locale sources when they are present.
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + dir_.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "no German locale can be built here (localedef or its sources missing)";
    }
    ASSERT_EQ(setenv("LOCPATH", dir_.c_str(), 1), 0);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      GTEST_SKIP() << "the generated German locale could not be activated";
    }
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    temp_dir_test::TearDown();
  }
};

TEST_F(GermanLocale, DatesStayEnglish) {
  // First show that the locale really is active: the C library now names
  // a Tuesday in December in German.
  std::tm december{};
  december.tm_year = 98;
  december.tm_mon = 11;
  december.tm_mday = 22;
  december.tm_wday = 2;
  char names[64];
  ASSERT_GT(std::strftime(names, sizeof names, "%a %b", &december), 0u);
  ASSERT_STREQ(names, "Di Dez");

  char http[date_text_size];
  format_http_date(http, sizeof http, 914335509);
  EXPECT_STREQ(http, "Tue, 22 Dec 1998 14:05:09 GMT");
  expect_current_dates_in_english();
}

}  // namespace
}  // namespace corvane
