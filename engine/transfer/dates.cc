#include "engine/transfer/dates.h"

#include <cmath>
#include <cstdio>

#include "engine/common/text.h"

namespace corvane {
namespace {

// Our own tables, so that no locale setting changes the names.
constexpr const char* day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr const char epoch_text[] = "Thu, 01 Jan 1970 00:00:00";

// Writes the date part shared by both forms, then suffix.  Fields out of
// their ranges (a broken C library) give the epoch text rather than an
// index past a table.
void format_tm(char* out, std::size_t n, const std::tm& t, const char* suffix) {
  if (n == 0) return;
  if (t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11) {
    copy_text(out, n, epoch_text);
    append_text(out, n, suffix);
    return;
  }
  const int written = std::snprintf(out, n, "%s, %02d %s %04d %02d:%02d:%02d%s", day_names[t.tm_wday],
                                    t.tm_mday, month_names[t.tm_mon], t.tm_year + 1900, t.tm_hour,
                                    t.tm_min, t.tm_sec, suffix);
  // A date never comes near 256 bytes; a caller with a smaller buffer gets
  // the text cut, still terminated by snprintf.
  if (written < 0) copy_text(out, n, "");
}

void format_local(char* out, std::size_t n, std::time_t when) {
  // std::localtime shares one static record; the engine has one thread and
  // the record is used before any other call could reuse it.
  const std::tm* t = std::localtime(&when);
  if (t == nullptr) {
    copy_text(out, n, epoch_text);
    return;
  }
  format_tm(out, n, *t, "");
}

}  // namespace

void format_http_date(char* out, std::size_t n, std::time_t when) {
  const std::tm* t = std::gmtime(&when);
  if (t == nullptr) t = std::localtime(&when);
  if (t == nullptr) {
    copy_text(out, n, epoch_text);
    append_text(out, n, " GMT");
    return;
  }
  format_tm(out, n, *t, " GMT");
}

void http_date_now(char* out) { format_http_date(out, date_text_size, std::time(nullptr)); }

void local_date_now(char* out) { format_local(out, date_text_size, std::time(nullptr)); }

void format_duration(char* out, std::size_t n, double seconds) {
  if (n == 0) return;
  // Converting a double outside the range of the integer is undefined, so
  // the value is brought into range first.
  constexpr double max_seconds = 1e6 * 365.0 * 86400.0;
  if (!(seconds > 0)) seconds = 0;  // also catches not-a-number
  if (seconds > max_seconds) seconds = max_seconds;
  // Whole seconds first, then integer division: the same counts as cutting
  // each step toward zero, without the rounding of floating reciprocals.
  const long long whole = static_cast<long long>(std::trunc(seconds));
  const long long days = whole / 86400;
  const long long hours = whole % 86400 / 3600;
  const long long minutes = whole % 3600 / 60;
  const long long secs = whole % 60;

  int written;
  if (days > 0) {
    written = std::snprintf(out, n, "%lld days, %lld hours %lld minutes %lld seconds", days, hours,
                            minutes, secs);
  } else if (hours > 0) {
    written = std::snprintf(out, n, "%lld hours %lld minutes %lld seconds", hours, minutes, secs);
  } else if (minutes > 0) {
    written = std::snprintf(out, n, "%lld minutes %lld seconds", minutes, secs);
  } else {
    written = std::snprintf(out, n, "%lld seconds", secs);
  }
  // A short buffer gets the text cut (snprintf terminates it); an encoding
  // failure leaves an empty text rather than whatever was there.
  if (written < 0) copy_text(out, n, "");
}

}  // namespace corvane
