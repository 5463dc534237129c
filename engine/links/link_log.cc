/*
 * Writes printf-style lines to the main and error logs, passing over a stream that is null. Both
 * writers end in flush_logs_if_asked, so one flush covers the stamp and its line.
 */
#include "engine/links/link_log.h"

#include <cstdarg>

#include "engine/common/files.h"

namespace corvane {

void flush_logs_if_asked(const mirror_options& options) {
  if (!options.flush_logs) return;
  if (options.log) std::fflush(options.log);
  if (options.error_log) std::fflush(options.error_log);
}

void log_link_line(const mirror_options& options, detail_level min_detail, const char* format,
                   ...) {
  // Tested before the stamp, so that a line held back leaves no lone stamp behind.
  if (options.log_detail < min_detail || !options.log) return;
  log_stamp(options.log);
  va_list args;
  va_start(args, format);
  std::vfprintf(options.log, format, args);
  va_end(args);
  flush_logs_if_asked(options);
}

void log_error_line(const mirror_options& options, bool stamped, const char* format, ...) {
  if (!options.error_log) return;
  if (stamped) log_stamp(options.error_log);
  va_list args;
  va_start(args, format);
  std::vfprintf(options.error_log, format, args);
  va_end(args);
  flush_logs_if_asked(options);
}

}  // namespace corvane
