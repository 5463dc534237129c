/*
 * Builds the text of HTTP requests, finds where a response's header ends, works out from it how
 * the body ends, and reads that body. A caller cuts the header at the position from header_end,
 * gives it to read_frame, and builds a body_reader from the frame. The reader takes bytes through
 * feed while its status is more, and end_of_stream settles the outcome when the connection closes.
 * Once the status is complete or failed it stays so, and feed consumes nothing further. No
 * function here touches a connection.
 */
#include "engine/transfer/exchange.h"

#include <cstring>

#include "engine/common/text.h"
#include "engine/naming/url.h"
#include "engine/transfer/outcomes.h"

namespace corvane {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Whether the comma-separated list holds token, letter case ignored.
bool list_has(std::string_view list, std::string_view token) {
  // Whole items are compared, so "Upgrade, CLOSE" holds "close" but "closed" does not.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = trimmed(list.substr(0, comma));
    if (equal_nocase(item, token) != 0) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The last item of a comma-separated list.
std::string_view last_item(std::string_view list) {
  const std::size_t comma = list.rfind(',');
  return trimmed(comma == std::string_view::npos ? list : list.substr(comma + 1));
}

// A decimal length; false for anything but digits (and for overflow).
bool read_length(std::string_view text, long long& value) {
  // Eighteen digits reach at most 999999999999999999, below the 64-bit signed limit, so the sum
  // cannot overflow. Leading zeros count toward the eighteen, and value is left untouched on
  // false.
  if (text.empty() || text.size() > 18) return false;
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  value = n;
  return true;
}

void append_line(std::string& text, std::string_view a, std::string_view b, const char* end) {
  text += a;
  text += b;
  text += end;
}

}  // namespace

std::string request_text(const request_form& form) {
  const char* end = form.http11 ? "\r\n" : "\n";
  std::string text;
  text.reserve(512 + form.path.size() + form.extra_headers.size());
  text += form.head ? "HEAD " : "GET ";
  if (form.through_proxy) {
    text += is_secure_address(form.host) ? "" : "http://";
    text += form.host;
  }
  if (form.path.empty() || form.path.front() != '/') text += '/';
  text += form.path;
  text += form.http11 ? " HTTP/1.1" : " HTTP/1.0";
  text += end;
  append_line(text, "Host: ", site_of(form.host), end);
  if (!form.user_agent.empty()) append_line(text, "User-Agent: ", form.user_agent, end);
  append_line(text, "Accept: */*", "", end);
  if (form.compression) append_line(text, "Accept-Encoding: gzip, deflate", "", end);
  // The extra lines come with single line feeds; each keeps the request's
  // own line end.
  std::string_view extra = form.extra_headers;
  while (!extra.empty()) {
    const std::size_t feed = extra.find('\n');
    std::string_view line = extra.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines are dropped, because one written here would end the request header and turn the
    // lines after it into a body.
    if (!line.empty()) append_line(text, line, "", end);
    if (feed == std::string_view::npos) break;
    extra.remove_prefix(feed + 1);
  }
  text += end;
  return text;
}

std::string tunnel_request(std::string_view host) {
  std::string target(site_of(host));
  if (target.find(':') == std::string::npos) target += ":443";
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
}

std::size_t header_end(std::string_view data) {
  // An empty line in front of the status line is tolerated by the header
  // parser, so it does not end the header text here either.
  std::size_t from = 0;
  if (data.starts_with("\r\n")) {
    from = 2;
  } else if (data.starts_with("\n")) {
    from = 1;
  }
  // Each line feed is tested for a second one right behind it, with or without a carriage return
  // between. In "a\r\n\r\n" the feed at 2 is followed by 3 and 4, giving 5. If the text stops
  // after that carriage return, the answer is npos and the caller asks again with more data.
  for (std::size_t i = from; i < data.size(); ++i) {
    if (data[i] != '\n') continue;
    std::size_t next = i + 1;
    if (next < data.size() && data[next] == '\r') ++next;
    if (next < data.size() && data[next] == '\n') return next + 1;
  }
  return std::string_view::npos;
}

response_frame read_frame(std::string_view header_text, int status_code, bool head) {
  response_frame frame;
  bool http11 = false;
  bool close = false;
  bool keep_alive = false;
  bool chunked = false;
  bool transfer_coded = false;
  bool has_length = false;
  bool first = true;
  while (!header_text.empty()) {
    const std::size_t feed = header_text.find('\n');
    std::string_view line = header_text.substr(0, feed);
    header_text.remove_prefix(feed == std::string_view::npos ? header_text.size() : feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line.empty()) continue;  // the tolerated empty line before the status line
      first = false;
      http11 = line.starts_with("HTTP/1.1");
      continue;
    }
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equal_nocase(name, "Connection")) {
      // Both flags add up over repeated Connection lines; close wins over keep-alive further down.
      close = close || list_has(value, "close");
      keep_alive = keep_alive || list_has(value, "keep-alive");
    } else if (equal_nocase(name, "Transfer-Encoding")) {
      transfer_coded = true;
      // Only the final coding frames the body: "gzip, chunked" is chunked, "chunked, gzip" is not.
      // A later Transfer-Encoding line replaces the verdict of an earlier one.
      chunked = equal_nocase(last_item(value), "chunked") != 0;
    } else if (equal_nocase(name, "Content-Length")) {
      long long n = 0;
      // Repeated equal lengths are accepted, while 5 followed by 6 marks the frame bad, and no
      // later line clears that mark. An unreadable value leaves n at 0.
      if (!read_length(value, n) || (has_length && n != frame.length)) frame.bad_length = true;
      frame.length = n;
      has_length = true;
    } else if (equal_nocase(name, "Content-Encoding")) {
      frame.coding.clear();
      for (const char c : value) frame.coding += to_lower_ascii(c);
    }
  }
  // Tested first, since these answers have no body even when they announce a coding or a length.
  // The length stays in the frame: a HEAD answer may report 100 with framing none.
  if (head || status_code == 204 || status_code == 304 || (status_code >= 100 && status_code < 200)) {
    // No body follows whatever the header says, so a length that cannot
    // be read frames nothing and fails nothing.
    frame.framing = body_framing::none;
    frame.bad_length = false;
  } else if (transfer_coded) {
    // A transfer coding overrides any length; one that does not end in
    // chunked runs to the end of the connection.
    frame.framing = chunked ? body_framing::chunked : body_framing::until_close;
    frame.bad_length = false;
  } else if (has_length && !frame.bad_length) {
    frame.framing = body_framing::by_length;
  } else {
    // A bad length also lands here, but bad_length stays set and makes the body_reader fail on
    // construction.
    frame.framing = body_framing::until_close;
  }
  // A message whose end is the connection's end leaves nothing to reuse,
  // and so does one that both codes and announces a length (it may have
  // been meant for someone else's framing).
  const bool wanted = !close && (http11 || keep_alive);
  frame.keep_connection = wanted && frame.framing != body_framing::until_close &&
                          !frame.bad_length && !(transfer_coded && has_length);
  return frame;
}

body_reader::body_reader(const response_frame& frame, bool decode, std::size_t max_decoded)
    : framing_(frame.framing), remaining_(frame.length) {
  if (frame.bad_length) {
    (void)fail(msg_bad_length);
    return;
  }
  if (decode && !frame.coding.empty() && frame.coding != "identity") {
    decoder_ = content_decoder::make(frame.coding, max_decoded);
  }
  // A body without bytes must complete here: feed's loop does not run for an empty input, and the
  // caller may have nothing more to pass.
  if (framing_ == body_framing::none || (framing_ == body_framing::by_length && remaining_ == 0)) {
    (void)finish_body();
  }
}

body_status body_reader::fail(const char* reason) {
  status_ = body_status::failed;
  // Only the pointer is kept, so the text must outlive the reader.
  reason_ = reason;
  return status_;
}

namespace {

// The sink of the string forms: the body appended to the caller's string.
class string_sink : public body_sink {
 public:
  explicit string_sink(std::string& out) : out_(out) {}
  void put(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

}  // namespace

body_status body_reader::take(std::string_view piece, body_sink& sink) {
  received_ += static_cast<long long>(piece.size());
  if (!decoder_) {
    if (!piece.empty()) sink.put(piece);
    return status_;
  }
  decoded_.clear();
  const decode_state state = decoder_->feed(piece, decoded_);
  // What the failing piece had decoded so far is not handed to the sink.
  if (state == decode_state::failed) return fail(decoder_->reason());
  if (!decoded_.empty()) sink.put(decoded_);
  return status_;
}

body_status body_reader::finish_body() {
  // The end of the framing is not enough for a compressed body; the decoder must have reached the
  // end of its stream too.
  if (decoder_ && decoder_->finish() == decode_state::failed) return fail(decoder_->reason());
  status_ = body_status::complete;
  return status_;
}

body_reader::result body_reader::feed(const char* data, std::size_t size, std::string& out) {
  string_sink sink(out);
  return feed(data, size, sink);
}

body_reader::result body_reader::feed(const char* data, std::size_t size, body_sink& sink) {
  result r;
  while (status_ == body_status::more && r.consumed < size) {
    const char* at = data + r.consumed;
    const std::size_t left = size - r.consumed;
    switch (framing_) {
      case body_framing::none:
        (void)finish_body();
        break;
      case body_framing::until_close:
        r.consumed += left;
        (void)take(std::string_view(at, left), sink);
        break;
      case body_framing::by_length: {
        // The comparison is made in long long because remaining_ may exceed what size_t holds; the
        // narrowing happens only when remaining_ is no larger than left. With 3 bytes due and 5 at
        // hand, n is 3 and 2 stay with the caller.
        const std::size_t n = static_cast<long long>(left) < remaining_
                                  ? left
                                  : static_cast<std::size_t>(remaining_);
        r.consumed += n;
        remaining_ -= static_cast<long long>(n);
        // Finishing only while the status is still more keeps a decoding failure in the last piece
        // from being overwritten by complete.
        if (take(std::string_view(at, n), sink) == body_status::more && remaining_ == 0) {
          (void)finish_body();
        }
        break;
      }
      case body_framing::chunked: {
        // One call yields at most one span of body data, so the loop comes back for the rest of
        // the input.
        const chunked_piece piece = chunks_.feed(at, left);
        r.consumed += piece.consumed;
        if (piece.status == chunked_status::body) {
          (void)take(std::string_view(piece.data, piece.data_size), sink);
        } else if (piece.status == chunked_status::complete) {
          (void)finish_body();
        } else if (piece.status == chunked_status::failed) {
          (void)fail(chunks_.reason());
        }
        break;
      }
    }
  }
  r.status = status_;
  return r;
}

body_status body_reader::end_of_stream(std::string& out) {
  string_sink sink(out);
  return end_of_stream(sink);
}

body_status body_reader::end_of_stream(body_sink& sink) {
  (void)sink;  // a decoder's last bytes came with its last piece
  if (status_ != body_status::more) return status_;
  if (framing_ == body_framing::until_close) return finish_body();
  // A length or chunked body ends by its own framing, so a close that arrives first has cut it
  // short.
  return fail(msg_body_cut);
}

}  // namespace corvane
