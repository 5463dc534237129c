// The small texts a web archive is made of: SHA-1 digests in base32
// ("sha1:" + 32 letters, as archive readers compare them), the SURT key by
// which an index sorts its lines, the 14-digit time stamp, WARC dates and
// JSON strings.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// A SHA-1 digest computed piece by piece (OpenSSL EVP).  Move-only: it owns
// its digest context.  Should the library fail to make or feed one (no
// memory), text() says "" and the record goes without the digest rather
// than with a wrong one.
class sha1_digest {
 public:
  sha1_digest();
  sha1_digest(const sha1_digest&) = delete;
  sha1_digest& operator=(const sha1_digest&) = delete;
  sha1_digest(sha1_digest&&) noexcept;
  sha1_digest& operator=(sha1_digest&&) noexcept;
  ~sha1_digest();

  void add(const void* data, std::size_t size);
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  // "sha1:" and the base32 form of the 20 bytes; "" after a failure.  The
  // digest may be read more than once, and more bytes added after it.
  [[nodiscard]] std::string text() const;
  // The 20 bytes as 40 lower-case hex digits; "" after a failure.
  [[nodiscard]] std::string hex() const;

 private:
  struct context;
  // The library's context, made when first needed.
  [[nodiscard]] bool ready() const;
  mutable std::unique_ptr<context> context_;
  mutable bool broken_ = false;
};

// RFC 4648 base32 with its "=" padding.
[[nodiscard]] std::string base32_text(const unsigned char* data, std::size_t size);

// The SURT key of a web address: scheme dropped, host in lower case with a
// leading "www." dropped and its labels reversed and joined by commas (an
// IPv4 address is kept as written), ":port" unless the scheme's own, ")",
// then the path and query in lower case with the query's parameters
// sorted; the fragment is dropped.  "http://www.Example.com:8080/A?b=1&a=2"
// gives "com,example:8080)/a?a=2&b=1".
[[nodiscard]] std::string surt_key(std::string_view address);

// "YYYY-MM-DDThh:mm:ssZ" of t in UTC.
[[nodiscard]] std::string warc_date(std::time_t t);
// "YYYYMMDDhhmmss" of t in UTC.
[[nodiscard]] std::string index_stamp(std::time_t t);

// text in double quotes, with quotes, backslashes and control characters
// escaped as JSON wants them (bytes above 127 pass as they are).
[[nodiscard]] std::string json_quoted(std::string_view text);

}  // namespace corvane
