// Log lines of the crawl loop and of the handling of finished transfers.
//
// Both logs belong to the caller (engine_main opens and closes them); the
// crawl only writes and flushes.  Either may be absent, and a line meant
// for an absent stream is dropped.  With flush_logs set both streams are
// flushed after every line, so that a crash leaves them complete.
#pragma once

#include <cstdio>

#include "engine/links/link_log.h"
#include "engine/record/mirror_options.h"

namespace corvane {

// Writes the formatted line to stream (one of the option record's logs;
// nothing when null), with a time stamp in front when stamped is set, then
// flushes both logs when flush_logs is set.
void crawl_line(const mirror_options& options, std::FILE* stream, bool stamped,
                const char* format, ...) __attribute__((format(printf, 4, 5)));

// Flushes both logs when flush_logs is set.
inline void flush_if_asked(const mirror_options& options) { flush_logs_if_asked(options); }

}  // namespace corvane
