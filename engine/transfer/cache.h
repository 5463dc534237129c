// The response cache: each finished exchange of a crawl, kept on disk so
// that the next crawl over the same directory can continue without asking
// the servers again, or update with conditional requests.
//
// A cache is a pair of files.  The data file is a plain concatenation of
// records: a 1236-byte image of the response block followed by its body.
// The image is a stored format, written and read field by field as
// little-endian 32-bit integers and zero-padded texts at fixed offsets, so
// that a cache written on one platform or by one compiler reads back on any
// other.  The index file is text: a counted date (when the crawl that wrote
// it began), then one entry per record, a counted "host\npath\n" and the
// record's byte position in the data file on a line of its own.
//
// A record also carries the document's Last-Modified and ETag, for the
// conditional requests of an update, in a place earlier readers skip; and
// a record shorter than its announced length is known as a copy cut
// short, which is never handed out as the document.
//
// Everything read back from an old cache is treated as untrusted: positions
// and sizes are checked against the data file's real length before they
// drive a seek, an allocation or a copy.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/record/mirror_options.h"
#include "engine/transfer/http.h"
#include "engine/transfer/session_memory.h"

namespace corvane {

// Records of this crawl waiting to go to the data file together, and the
// index entries that point at them (add_cached_response).
struct cache_batch;

// TLS and kept connections of a run (web_transfers.h).
class web_transfers;
// The run's web archive (warc.h).
class warc_writer;

// The cache files of one crawl.  The crawl loop fills it and closes the
// streams at the end of the crawl (close_cache); transfer functions take it
// by const reference.  Copies share the old index text, so a copy is cheap
// and never frees what the original still uses, but only the crawl's own
// context may be closed.
struct cache_context {
  cache_use cache_mode = cache_use::none;
  std::FILE* new_data = nullptr;  // data file written this crawl
  std::FILE* new_index = nullptr; // index file written this crawl
  std::FILE* old_data = nullptr;  // previous crawl's data file, open for reading
  // The previous crawl's whole index file followed by a zero byte, or null.
  std::shared_ptr<const char[]> old_index_text;
  std::size_t old_index_size = 0;  // characters in old_index_text
  char old_date[260] = {};         // date from the header of the old index
  std::FILE* error_log = nullptr;  // the crawl's error log (not owned)
  // The session's directories and look-ups (not owned); set before any
  // file is written or any transfer started.
  session_memory* memory = nullptr;
  // The run's TLS context and kept connections (not owned); null: https
  // transfers fail and no connection is kept.
  web_transfers* web = nullptr;
  // The run's web archive (not owned); null: no exchange is archived.
  warc_writer* warc = nullptr;
  // Records gathered by add_cached_response and not yet written; shared by
  // copies, written and dropped by close_cache.
  std::shared_ptr<cache_batch> batch;
};

// true when a write to the new pair has failed (the streams keep the mark).
[[nodiscard]] inline bool cache_write_failed(const cache_context& cache) {
  return (cache.new_data && std::ferror(cache.new_data)) ||
         (cache.new_index && std::ferror(cache.new_index));
}

// Size of one record image in the data file.
inline constexpr std::size_t cache_record_image_size = 1236;

// Bodies of files that are not HTML pages move between a save file and the
// data file in chunks of at most this many bytes, never whole in memory.
inline constexpr std::size_t cache_copy_chunk = 32768;

// Reads the whole file at path (engine "/" form) into a new buffer followed
// by a zero byte.  Null when the file is empty, missing, unreadable or too
// large to hold.  When size is given it receives the number of bytes read
// (the terminator not counted).
[[nodiscard]] std::unique_ptr<char[]> read_whole_file(const char* path,
                                                     std::size_t* size = nullptr);

// Writes text as a counted text: its length in characters with "%d\n",
// then the characters themselves (no line feed after them).  Returns 0,
// or -1 when the stream is null, the text too long to count in an int, or
// the write falls short.
[[nodiscard]] int write_counted_text(std::FILE* stream, std::string_view text);

// Reads a counted text from the start of text: a first line holding a
// decimal length, then that many characters, which are copied into out
// (capacity bytes, capacity >= 1) and followed by a zero byte.  Returns the
// length.  When the first line is not a number, or announces more
// characters than text holds after it or than out can take, out is left
// empty and the result is -1: a damaged count never reads or writes past
// either buffer.
[[nodiscard]] int read_counted_text(std::string_view text, char* out, std::size_t capacity);

template <std::size_t N>
[[nodiscard]] int read_counted_text(std::string_view text, char (&out)[N]) {
  return read_counted_text(text, out, N);
}

// True when the old index holds an entry for host and path: the key
// "\n" host "\n" path "\n" occurs in it.  The line feed that ends the key
// keeps '/a' from finding the entry of '/a/b'.
[[nodiscard]] bool has_cached_response(const cache_context& cache, const char* host,
                                       const char* path);

// Appends one record to the data stream and, only when the record and its
// body were written in full and flushed, its entry to the index stream.
// The body comes from block.body (block.size bytes) or, when
// write_to_disk is set, from the save file, copied in chunks of at most
// cache_copy_chunk bytes.  Returns 0, or -1 when a stream is missing, the
// block's size is negative or its body absent, the save file is missing or
// shorter than block.size, or a write falls short; a failed store may leave
// a partial record that no index entry points to.
[[nodiscard]] int store_cached_response(const response_block& block, const char* host,
                                        const char* path, const char* save_name,
                                        std::FILE* new_index, std::FILE* new_data);

// Records gathered by add_cached_response go to the data file in writes of
// this many bytes (a record larger than what is left goes out at once).
inline constexpr std::size_t cache_batch_size = 262144;

// The same record as store_cached_response, to the context's new pair, but
// gathered: the data file receives the records of a batch in one write once
// cache_batch_size bytes are waiting (or at flush_cached_responses or
// close_cache), and the index receives their entries right after that write
// succeeded.  An entry therefore never reaches the index before all of its
// record's bytes were written to the data file: a crawl cut short leaves a
// shorter index, never one pointing past the data.  The files end up byte
// for byte as with store_cached_response.  Returns -1 as that would for the
// record itself (its entry is then dropped, as are the waiting entries when
// a write of the data file falls short); 0 otherwise.
[[nodiscard]] int add_cached_response(cache_context& cache, const response_block& block,
                                      const char* host, const char* path,
                                      const char* save_name);

// Writes what add_cached_response has gathered: the data, then the entries.
// Returns 0, or -1 when a write fell short (the waiting entries are then
// dropped).
int flush_cached_responses(cache_context& cache);

// Reads back the stored exchange for host and path from the old cache.
// HTML pages (content type beginning with "text/html", case ignored) come
// back with their body followed by a zero byte.  Any other file comes back with
// write_to_disk set and its body in the save file: a save file that
// already has the stored size is left untouched, otherwise it is rewritten
// from the data file.  The block holds no stream and no connection
// (socket -1, location null).
// Outcomes: status 0 and "File Cache Not Found" when there is no entry;
// status -1 with "Cache Read Error 3" when the entry's position or record
// image is unusable, "Cached Copy Incomplete" when the record is of a copy
// cut short (shorter than its announced length: the transfer then asks the
// server again), "Cache Memory Error" when the page's buffer cannot be
// had, "Cache Read Error" when the body is shorter than recorded, "Cache
// Read Error 2" when the save file cannot be created and "Cache Read Error
// 1" when it cannot be written in full.
[[nodiscard]] response_block load_cached_response(const cache_context& cache, const char* host,
                                                  const char* path, const char* save_name);

// What the old cache holds for one document, read from its record image
// alone (no body read, no save file touched), so that a transfer can
// decide how to ask for it.
struct cached_facts {
  bool found = false;  // an entry with a readable record image
  // The record holds the whole document: not cut short by its server (a
  // size below the announced length) and not by the data file.
  bool whole = false;
  char last_modified[sizeof response_block::last_modified] = {};  // as the server gave it
  char etag[sizeof response_block::etag] = {};
};

[[nodiscard]] cached_facts cached_response_facts(const cache_context& cache, const char* host,
                                                 const char* path);

// Opens the previous crawl's pair for lookups: the data file for reading,
// the whole index into memory, and old_date from the index header.  When
// either file is missing or empty, or the data file does not open, nothing
// is kept and the result is -1; 0 otherwise.
[[nodiscard]] int open_old_cache(cache_context& cache, const char* data_path,
                                 const char* index_path);

// Creates this crawl's pair (directories as needed) and writes the index
// header, the counted date text.  The data file is unbuffered: its writers
// hand it whole records or batches, each of which is then one write.  When either file cannot be created or
// the header not written, both are closed and the result is -1; 0
// otherwise.
[[nodiscard]] int open_new_cache(cache_context& cache, const char* data_path,
                                 const char* index_path, const char* date);

// Writes the gathered records (flush_cached_responses), closes the streams
// the context opened (the error log is not its own), drops the old index
// text and the batch and leaves the streams null.  Returns -1 when
// flushing a new file failed, else 0.
int close_cache(cache_context& cache);

}  // namespace corvane
