// Log lines of the link pipeline.
//
// Every stage of the pipeline writes time-stamped detail lines about single
// links to the main log, and a few failure lines to the error log.  The
// lines about single links need the debug log_detail; failures are always written
// when the stream exists.  With flush_logs set both streams are flushed
// after every line, so that a crash leaves the log complete up to it.
#pragma once

#include <cstdio>

#include "engine/record/mirror_options.h"

namespace corvane {

// Detail level that lines about single links need.
inline constexpr detail_level link_detail = detail_level::debug;

// Writes a time stamp and the formatted line to options.log when
// log_detail is at least min_detail and the log exists; then flushes both
// logs when flush_logs is set.
void log_link_line(const mirror_options& options, detail_level min_detail, const char* format,
                   ...)
    __attribute__((format(printf, 3, 4)));

// Writes the formatted line to options.error_log (when it exists), with a
// time stamp when stamped is set; then flushes as above.
void log_error_line(const mirror_options& options, bool stamped, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Flushes both logs when flush_logs is set.
void flush_logs_if_asked(const mirror_options& options);

}  // namespace corvane
