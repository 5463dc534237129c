#include "engine/transfer/http.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/transfer/outcomes.h"
#include "engine/transfer/sockets.h"
#include "engine/transfer/warc.h"

namespace corvane {
namespace {

struct status_entry {
  int code;
  const char* text;
};

constexpr status_entry status_table[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
};

// White space as the C library's scanf sees it in the "C" locale.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first word after position text: leading white space skipped, the
// word ends at white space.  Empty when there is none.
std::string_view first_word(const char* text) {
  while (*text && is_space(*text)) ++text;
  const char* end = text;
  while (*end && !is_space(*end)) ++end;
  return std::string_view(text, static_cast<std::size_t>(end - text));
}

// Reads up to n bytes from the block's source: the local file or the
// connection.  The count, 0 or less at the end of data or on error.
int read_source(response_block& block, char* data, std::size_t n) {
  if (block.is_local_file) {
    if (!block.local_file) return -1;
    return static_cast<int>(std::fread(data, 1, n, block.local_file.get()));
  }
  const int got = socket_recv(block.socket.get(), data, n);
  if (got > 0 && block.capture) block.capture->received(data, static_cast<std::size_t>(got));
  return got;
}

// Header phase.  The text is taken up to its end and no further, so that
// the first body byte stays queued for the body phase.  A connection is
// peeked at and then exactly the header bytes are consumed, which gives the
// same result as reading one byte per call at a fraction of the calls.
int receive_header_part(response_block& block) {
  if (!block.body) {
    block.body = allocate_body(header_text_limit + 1);
    if (!block.body) return -1;
    block.size = 0;
  }
  if (block.size >= header_text_limit) return -1;

  char incoming[header_text_limit];
  int got;
  if (block.is_local_file) {
    got = read_source(block, incoming, 1);
  } else {
    const std::size_t room = static_cast<std::size_t>(header_text_limit - block.size);
    const int seen = socket_peek(block.socket.get(), incoming, room);
    if (seen <= 0) return -1;
    // Find how many of the queued bytes belong to the header text.
    int take = 0;
    int held = block.size;
    char last = held > 0 ? block.body[held - 1] : '\0';
    char before_last = held > 1 ? block.body[held - 2] : '\0';
    while (take < seen) {
      const char c = incoming[take++];
      if (c != '\r') {
        before_last = last;
        last = c;
        ++held;
      }
      if (held >= header_text_limit) break;
      if (held >= 2 && last == '\n' && before_last == '\n') break;
    }
    got = socket_recv(block.socket.get(), incoming, static_cast<std::size_t>(take));
    if (got > 0 && block.capture) block.capture->received(incoming, static_cast<std::size_t>(got));
  }
  if (got <= 0) return -1;
  for (int i = 0; i < got && block.size < header_text_limit; ++i) {
    if (incoming[i] != '\r') block.body[block.size++] = incoming[i];
  }
  block.body[block.size] = '\0';
  return block.size >= header_text_limit ? -1 : 0;
}

int receive_to_disk(response_block& block, int chunk_size) {
  bool finished = true;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(chunk_size)]);
  if (buffer) {
    const int got = read_source(block, buffer.get(), static_cast<std::size_t>(chunk_size));
    if (got > 0) {
      block.size += got;
      const bool written = block.out_file.write(buffer.get(), static_cast<std::size_t>(got));
      finished = !written ||
                 (block.content_length > 0 && block.size >= block.content_length);
    }
  }
  if (!finished) return 0;
  // A close that fails to write the last buffered bytes is kept by the
  // save file, whose commit then fails.
  (void)block.out_file.close();
  return -1;
}

// Memory reserved for a body of announced length at a given fill.  The
// announced length is the server's word, so memory grows with what
// actually arrived: 64 KiB first, then doubling, never past the length.
// A local file's size is measured, not announced, so it is taken whole.
std::size_t known_length_capacity(const response_block& block) {
  const std::size_t length = static_cast<std::size_t>(block.content_length);
  if (block.is_local_file) return length;
  std::size_t capacity = 65536;
  while (capacity <= static_cast<std::size_t>(block.size) && capacity < length) capacity *= 2;
  return capacity < length ? capacity : length;
}

int receive_known_length(response_block& block) {
  if (!block.body) block.size = 0;
  if (block.size >= block.content_length) return -1;
  const std::size_t capacity = known_length_capacity(block);
  if (!resize_body(block.body, capacity + 1)) return -1;
  const int got = read_source(block, block.body.get() + block.size,
                              capacity - static_cast<std::size_t>(block.size));
  if (got <= 0) return -1;
  block.size += got;
  block.body[block.size] = '\0';
  return block.size >= block.content_length ? -1 : 0;
}

int receive_unknown_length(response_block& block, int chunk_size) {
  if (!block.body) block.size = 0;
  const std::size_t held = static_cast<std::size_t>(block.size);
  if (!resize_body(block.body, held + static_cast<std::size_t>(chunk_size) + 1)) return -1;
  const int got = read_source(block, block.body.get() + held, static_cast<std::size_t>(chunk_size));
  const std::size_t kept = held + (got > 0 ? static_cast<std::size_t>(got) : 0);
  // Shrinking cannot fail in practice; if it does the larger block stays.
  (void)resize_body(block.body, kept + 1);
  block.size = static_cast<int>(kept);
  block.body[kept] = '\0';
  return got > 0 ? 0 : -1;
}

}  // namespace

body_buffer allocate_body(std::size_t room) {
  body_buffer body(static_cast<char*>(std::malloc(room > 0 ? room : 1)));
  if (body) body[0] = '\0';
  return body;
}

bool resize_body(body_buffer& body, std::size_t room) {
  const bool fresh = !body;
  char* grown = static_cast<char*>(std::realloc(body.get(), room > 0 ? room : 1));
  if (!grown) return false;
  // realloc has freed the old block or kept it as grown.
  (void)body.release();
  body.reset(grown);
  if (fresh) body[0] = '\0';
  return true;
}

void release_body(response_block& block) {
  block.body.reset();
  block.size = 0;
}

bool read_decimal(const char* text, int& value) {
  while (*text && is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (*text < '0' || *text > '9') return false;
  long long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (n <= static_cast<long long>(INT_MAX) + 1) n = n * 10 + (*text - '0');
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  value = static_cast<int>(n);
  return true;
}

namespace {

// The request text; throws only when memory runs out.
std::string request_text(int head, const char* extra_headers, const char* host, const char* path,
                         const response_block& block) {
  std::string request;
  request.reserve(2048);
  request += head ? "HEAD " : "GET ";
  if (block.proxy_active) {
    request += "http://";
    request += host;
  }
  if (path[0] != '/') request += '/';
  request += path;
  request += " HTTP/1.0\n";
  // Name-based virtual hosts need the host name to pick the site asked for.
  request += "Host: ";
  request += host;
  request += '\n';
  if (block.user_agent_given) {
    request += "User-Agent: ";
    request += std::string_view(block.user_agent, strnlen(block.user_agent, sizeof block.user_agent));
    request += '\n';
  }
  request += "Accept: */*\n";
  if (extra_headers) request += extra_headers;
  request += '\n';
  return request;
}

}  // namespace

int send_request(int head, const char* extra_headers, const char* host, const char* path,
                 response_block& block) {
  // No exception leaves the engine: a request that cannot be built in
  // memory is a request that could not be sent.
  int sent = -1;
  try {
    const std::string request = request_text(head, extra_headers, host, path, block);
    sent = socket_send(block.socket.get(), request.data(), request.size());
    if (sent > 0 && block.capture) block.capture->sent(request.data(), static_cast<std::size_t>(sent));
  } catch (const std::bad_alloc&) {
    sent = -1;
  }
  if (sent < 0) {
    block.socket.reset();
    copy_text(block.message, msg_broken_pipe);
  }
  return 0;
}

void status_text(char* message, int code) {
  for (const status_entry& entry : status_table) {
    if (entry.code == code) {
      copy_text(message, sizeof response_block::message, entry.text);
      return;
    }
  }
  if (message[0] == '\0') copy_text(message, sizeof response_block::message, msg_unknown_error);
}

void parse_status_line(response_block& block, const char* line) {
  const char* space = std::strchr(line, ' ');
  const char* number = space ? space : line + std::strlen(line);
  read_decimal(number, block.status_code);
  status_text(block.message, block.status_code);
}

namespace {

// Stores a validator's value whole or not at all.
template <std::size_t N>
void store_validator(char (&field)[N], const char* value) {
  std::string_view text(value);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  field[0] = '\0';
  if (text.empty() || text.size() >= N) return;
  // It goes back to the server in a request line: nothing there may end
  // that line or start another.
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return;
  }
  (void)copy_text(field, text);
}

}  // namespace

bool conditional_request_lines(const char* last_modified, const char* etag,
                               const char* fallback_date, char* out, std::size_t n) {
  const char* date = last_modified && last_modified[0] ? last_modified : fallback_date;
  const bool tagged = etag && etag[0];
  const int written =
      std::snprintf(out, n, "If-Modified-Since: %s\n%s%s%s", date ? date : "",
                    tagged ? "If-None-Match: " : "", tagged ? etag : "", tagged ? "\n" : "");
  if (written < 0 || static_cast<std::size_t>(written) >= n) {
    out[0] = '\0';
    return false;
  }
  return true;
}

void parse_header_line(response_block& block, const char* line) {
  if (std::size_t n = starts_with_nocase(line, "Content-length:")) {
    read_decimal(line + n, block.content_length);
  } else if (std::size_t n = starts_with_nocase(line, "Content-type:")) {
    // A type longer than the field is cut at its size.
    const std::string_view word = first_word(line + n);
    if (!word.empty()) copy_text(block.content_type, word);
  } else if (std::size_t n = starts_with_nocase(line, "Location:")) {
    const std::string_view word = first_word(line + n);
    if (block.location && !word.empty()) copy_text(block.location, location_capacity, word);
  } else if (std::size_t n = starts_with_nocase(line, "Last-Modified:")) {
    store_validator(block.last_modified, line + n);
  } else if (std::size_t n = starts_with_nocase(line, "ETag:")) {
    store_validator(block.etag, line + n);
  }
  // "Connection: Keep-Alive" and "Keep-Alive:" are ignored with the rest:
  // every connection carries one request only.
}

int next_line(const char* text, char* line, int capacity) {
  int consumed = 0;
  int stored = 0;
  while (text[consumed] && text[consumed] != '\n') {
    if (text[consumed] == '\r') {
      ++consumed;
      continue;
    }
    if (stored >= capacity - 1) break;
    line[stored++] = text[consumed++];
  }
  if (text[consumed] == '\n') ++consumed;
  line[stored] = '\0';
  return consumed;
}

int read_line(int socket, char* line, int capacity) {
  int stored = 0;
  while (stored < capacity - 1) {
    char c;
    if (socket_recv(socket, &c, 1) <= 0) break;
    if (c == '\n') break;
    if (c != '\r') line[stored++] = c;
  }
  line[stored] = '\0';
  return stored;
}

void parse_header_text(response_block& block, const char* text) {
  char line[header_line_capacity];
  const char* at = text;
  at += next_line(at, line, sizeof line);
  // One empty line in front of the status line is tolerated.
  if (line[0] == '\0') at += next_line(at, line, sizeof line);
  parse_status_line(block, line);
  while (*at) {
    at += next_line(at, line, sizeof line);
    if (line[0] == '\0') break;
    parse_header_line(block, line);
  }
}

bool header_text_complete(const response_block& block) {
  return block.body && block.size >= 2 && block.body[block.size - 1] == '\n' &&
         block.body[block.size - 2] == '\n';
}

int receive_chunk(response_block& block, int chunk_size) {
  if (chunk_size <= 0) return receive_header_part(block);
  if (block.write_to_disk) return receive_to_disk(block, chunk_size);
  if (block.content_length > 0) return receive_known_length(block);
  return receive_unknown_length(block, chunk_size);
}

}  // namespace corvane
