// Turning the previous crawl's cache into the old pair and opening both
// pairs for a new crawl.
//
// A crawl with a cache reads the pair written by the crawl before it
// ("lkv-cache/new.*" becomes "lkv-cache/old.*") and writes a fresh pair.
// A half pair (one of the two files missing) is useless and is removed.
// Opening either pair may fail for a whole pair only: an old pair of which
// one file cannot be used is ignored, and a new pair of which one file
// cannot be created is not written at all, since records without their
// index (or an index without records) could never be read back.
#pragma once

#include <cstdio>

#include "engine/transfer/cache.h"

namespace corvane {

// Creates "lkv-cache" under log_path (empty or ending with "/") and moves
// a complete new pair over the old one, or removes a half new pair.  A
// file of the pair that cannot be moved is reported to error_log (when
// given) as "Unable to rename %s to %s\r\n"; the result is then false.
// "lkv-cache" is created with made.
[[nodiscard]] bool rotate_cache_files(made_directories& made, const char* log_path,
                                      std::FILE* error_log);

// rotate_cache_files, then opens the old pair for lookups (when both files
// exist and are not empty) and creates the new pair with its index header
// holding date (the HTTP date of the crawl's start).  After a failed
// rotation the crawl works without a cache: the previous crawl's files
// are still under the new names, which creating the new pair would empty,
// and the old names may hold halves that do not belong together.  The
// streams opened belong to cache; close_cache closes them.
void open_crawl_cache(cache_context& cache, const char* log_path, const char* date);

}  // namespace corvane
