// One HTTP/1.0 exchange: the response record, the request text, the
// parsing of the status line and header lines, and the reading of the
// response chunk by chunk.
//
// The engine speaks HTTP/1.0 only, one request per connection.  A
// response_block carries one exchange from start to finish and owns what
// it holds: the body, the save file, the connection and the local file.
// It is move-only; it passes from a transfer slot, the cache reader or a
// blocking fetch to the crawl loop with std::move, and whatever it still
// holds is closed and freed when it is cleared (block = response_block{})
// or destroyed.
#pragma once

#include <atomic>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/common/files.h"
#include "engine/transfer/sockets.h"

namespace corvane {

// The web archive's spool of an exchange (warc.h).
class warc_capture;

// Bodies are malloc'd so that a body of unknown length can grow in place
// with realloc while it arrives.
struct body_releaser {
  void operator()(char* p) const noexcept { std::free(p); }
};
// A response body.  Every writer keeps it zero-terminated, so that the
// scan may read it as a text.
using body_buffer = std::unique_ptr<char[], body_releaser>;

// A new body of room bytes (at least 1) whose first byte is zero; null
// when the memory cannot be had.
[[nodiscard]] body_buffer allocate_body(std::size_t room);

// Gives body room bytes (at least 1), keeping what it held as far as it
// fits; a null body becomes a new one whose first byte is zero.  false,
// body unchanged, when the memory cannot be had.
[[nodiscard]] bool resize_body(body_buffer& body, std::size_t room);

struct response_block {
  response_block() = default;
  response_block(const response_block&) = delete;
  response_block& operator=(const response_block&) = delete;
  response_block(response_block&&) noexcept = default;
  response_block& operator=(response_block&&) noexcept = default;
  ~response_block() = default;

  int status_code = 0;         // HTTP code; -1 before a status line or on failure
  int write_to_disk = 0;       // 1: the body goes straight into out_file
  body_buffer body;            // header text in the header phase
  staged_file out_file;        // save file while write_to_disk is 1
  int size = 0;                // bytes held in body or written to out_file
  char message[64] = {};       // status text or engine error text
  char content_type[32] = {};  // "Content-type:" value (or a local file's type)
  char* location = nullptr;    // caller-owned 1024-byte buffer for "Location:", or null
  int content_length = 0;      // "Content-length:" value; -1 when headers come later
  int is_local_file = 0;       // 1: reads local_file instead of a connection
  socket_handle socket;        // connection; -1 none; local_file_socket for a local file
  unique_file local_file;      // the open local file
  int proxy_active = 0;        // requests go through proxy_host:proxy_port
  char proxy_host[1024] = {};
  int proxy_port = 0;
  int user_agent_given = 0;  // a "User-Agent:" line is sent
  char user_agent[64] = {};
  // The document's validators exactly as the server sent them, or empty
  // (none sent, or one too long or holding control bytes).  An update
  // sends them back so that the server can answer "not modified".
  char last_modified[64] = {};  // "Last-Modified:" value
  char etag[256] = {};          // "ETag:" value, quotes and "W/" kept
  // The failure was the server's certificate being refused; the message
  // holds the library's reason.
  bool certificate_refused = false;
  // The host's stop request, read between the reads of a blocking
  // exchange (a signal ends the read it arrives in); null: none.
  const std::atomic<bool>* stop = nullptr;
  // Not owned: sees every byte sent and received, for the web archive;
  // null when there is none.
  warc_capture* capture = nullptr;
};

// Capacity of the location buffer a block may point to.
inline constexpr std::size_t location_capacity = 1024;
// Header text kept by the header phase: 8191 characters and a zero byte.
inline constexpr int header_text_limit = 8191;
// Line buffers used when header text is split into lines.
inline constexpr int header_line_capacity = 1024;

// Frees the body (if any) and sets size to 0.
void release_body(response_block& block);

// Builds the request and sends it with one send call: "GET " or "HEAD "
// (head 1), "http://" + host when the block goes through a proxy, the path
// (with a "/" put in front when it lacks one, never escaped),
// " HTTP/1.0\n", "Host: " + host + "\n", the "User-Agent:" line when
// given, "Accept: */*\n", the extra text (null or lines ending in "\n")
// and the empty line.  Line ends are single line feeds.  A failed send
// closes the connection, sets socket -1 and message "Broken pipe"; a short
// send is not repeated.  Always 0.
int send_request(int head, const char* extra_headers, const char* host, const char* path,
                 response_block& block);

// Reads the code after the first space of the line into status_code (kept
// when no number is there), then fills message with status_text.
void parse_status_line(response_block& block, const char* line);

// Recognises "Content-length:", "Content-type:" and "Location:" (letter
// case ignored) and stores their values; the values are cut to the size of
// their fields.  "Last-Modified:" and "ETag:" are stored whole, blanks
// around them left out, or not at all: a cut validator could never match.
// Every other line is ignored.
void parse_header_line(response_block& block, const char* line);

// Fills message (64 bytes) with the text of an HTTP status code.  For a
// code outside the table the message is kept when it holds text and
// becomes "Unknown error" when it is empty.
void status_text(char* message, int code);

// Copies the characters up to the next line feed of text into line
// (capacity >= 1), leaving out carriage returns and stopping at capacity-1
// characters (a longer line continues as the next line).  The line feed is
// consumed but not stored.  Returns the number of characters consumed.
int next_line(const char* text, char* line, int capacity);

// The same as next_line, taking its characters one at a time from a
// blocking connection; stops at a line feed, when the read gives no byte,
// or at capacity-1 characters.  Returns the number of characters stored.
int read_line(int socket, char* line, int capacity);

// Parses a held header text: one line; one more when that line is empty;
// the status line; then header lines until the first empty line or the
// end of the text.
void parse_header_text(response_block& block, const char* text);

// True when the header text held in the block is complete: at least two
// characters and the last two are line feeds.
[[nodiscard]] bool header_text_complete(const response_block& block);

// Reads the next part of the response.  Chunk size 0 or less: the header
// phase (header text into body, carriage returns left out, at most 8191
// characters, no body byte consumed).  Otherwise straight into out_file
// (write_to_disk), into memory up to content_length (when positive) or
// into memory of unknown length, chunk_size bytes at a time.  Bytes come
// from local_file when is_local_file is set, else from the connection.
// Returns 0 when more data may follow, -1 when the exchange is finished
// (complete, closed, limit, write failure or out of memory).
[[nodiscard]] int receive_chunk(response_block& block, int chunk_size);

// The lines of a conditional request, each ending with "\n":
// "If-Modified-Since:" with the document's own last_modified when the
// server gave one (servers such as nginx answer "not modified" only to
// their exact date), else with fallback_date (the previous crawl's start);
// then "If-None-Match:" with the etag when there is one.  False, and out
// empty, when the lines do not fit in out (capacity n >= 1): a cut line
// would be a broken header.
[[nodiscard]] bool conditional_request_lines(const char* last_modified, const char* etag,
                                             const char* fallback_date, char* out, std::size_t n);

// Reads a decimal integer (leading white space and a sign allowed) from
// text into value, clamped to the int range.  False when no digit is
// there (value unchanged).
bool read_decimal(const char* text, int& value);

}  // namespace corvane
