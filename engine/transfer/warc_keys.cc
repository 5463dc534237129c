/*
 * Computes SHA-1 digests piece by piece through OpenSSL and builds the text forms that archive
 * records and index lines are written in. A digest makes its library context on the first bytes or
 * the first reading, and a failure then sticks, so readings give an empty string from there on.
 * Readings finish a copy of the running context, which leaves the original open for more bytes.
 * The other functions are plain conversions from argument to string and share no state.
 */
#include "engine/transfer/warc_keys.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/common/text.h"

namespace corvane {

struct sha1_digest::context {
  EVP_MD_CTX* md = nullptr;
  ~context() { EVP_MD_CTX_free(md); }
};

// The constructor, moves and destructor are defaulted in this place because context is complete
// here, and unique_ptr cannot delete an incomplete type.
sha1_digest::sha1_digest() = default;

// Const because text() and hex() call it too: a digest that was never fed still has to make its
// context to give the SHA-1 of no bytes.
bool sha1_digest::ready() const {
  if (broken_) return false;
  if (context_) return true;
  // Made on first use: every transfer slot holds digests, most of which a
  // run without an archive never feeds.
  context_ = std::make_unique<context>();
  context_->md = EVP_MD_CTX_new();
  // The null test comes first, so a failed allocation never reaches EVP_DigestInit_ex.
  broken_ = !context_->md || EVP_DigestInit_ex(context_->md, EVP_sha1(), nullptr) != 1;
  return !broken_;
}

sha1_digest::sha1_digest(sha1_digest&&) noexcept = default;
sha1_digest& sha1_digest::operator=(sha1_digest&&) noexcept = default;
sha1_digest::~sha1_digest() = default;

void sha1_digest::add(const void* data, std::size_t size) {
  if (size == 0 || !ready()) return;
  broken_ = EVP_DigestUpdate(context_->md, data, size) != 1;
}

namespace {

// The 20 bytes of what was added so far; false when the library fails.
bool final_bytes(EVP_MD_CTX* md, unsigned char (&out)[EVP_MAX_MD_SIZE], unsigned& size) {
  // The running context stays usable: the digest is taken from a copy.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (!copy) return false;
  const bool ok = EVP_MD_CTX_copy_ex(copy, md) == 1 && EVP_DigestFinal_ex(copy, out, &size) == 1;
  EVP_MD_CTX_free(copy);
  return ok && size == 20;
}

}  // namespace

std::string sha1_digest::text() const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!ready() || !final_bytes(context_->md, out, size)) return "";
  return "sha1:" + base32_text(out, size);
}

std::string sha1_digest::hex() const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (!ready() || !final_bytes(context_->md, out, size)) return "";
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    text += digits[out[i] >> 4];
    text += digits[out[i] & 15];
  }
  return text;
}

std::string base32_text(const unsigned char* data, std::size_t size) {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  unsigned bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Only the low held bits matter; older ones drift out at the top of the unsigned value. For
    // the single byte 0x66 (01100110) the first five bits give 12, M, and 110 stays held.
    bits = (bits << 8) | data[i];
    held += 8;
    while (held >= 5) {
      text += letters[(bits >> (held - 5)) & 31];
      held -= 5;
    }
  }
  // Fills the last bits up with zeros on the right: 110 becomes 11000, 24, Y, and six = signs
  // complete the group as MY======.
  if (held > 0) text += letters[(bits << (5 - held)) & 31];
  while (text.size() % 8 != 0) text += '=';
  return text;
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string surt_key(std::string_view address) {
  std::string_view rest = address;
  std::string scheme = "http";
  if (const std::size_t colon = rest.find("://"); colon != std::string_view::npos) {
    scheme = lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 3);
  }
  // The fragment goes before the split, since it may itself hold a / or ? that would be taken for
  // the start of the path.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    rest = rest.substr(0, hash);
  }
  const std::size_t slash = rest.find_first_of("/?");
  std::string authority = lower(rest.substr(0, slash));
  std::string tail = slash == std::string_view::npos ? "/" : lower(rest.substr(slash));
  if (tail[0] == '?') tail.insert(0, "/");
  // User information goes before the port is looked for, as it may hold a colon of its own.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    authority.erase(0, at + 1);
  }
  std::string host = authority;
  std::string port;
  if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  std::string key;
  if (is_ipv4_literal(host)) {
    key = host;
  } else {
    if (host.starts_with("www.")) host.erase(0, 4);
    std::size_t end = host.size();
    while (end > 0) {
      // Walks the labels from the right: in sub.example.co.uk the first dot found is at 14, so uk
      // is appended and end moves to 14; co, example and sub follow.
      const std::size_t dot = host.rfind('.', end - 1);
      const std::size_t begin = dot == std::string::npos ? 0 : dot + 1;
      if (!key.empty()) key += ',';
      key.append(host, begin, end - begin);
      if (dot == std::string::npos) break;
      end = dot;
    }
  }
  if (!port.empty()) key += ':' + port;
  key += ')';
  if (const std::size_t question = tail.find('?'); question != std::string::npos) {
    // The same query in another order is the same resource to a reader.
    std::vector<std::string> parameters;
    std::size_t start = question + 1;
    // Equality is let through so that an empty last parameter is kept: /a? stays /a?, and ?b=1&
    // sorts to ?&b=1.
    while (start <= tail.size()) {
      std::size_t amp = tail.find('&', start);
      if (amp == std::string::npos) amp = tail.size();
      parameters.push_back(tail.substr(start, amp - start));
      start = amp + 1;
    }
    std::sort(parameters.begin(), parameters.end());
    tail.erase(question + 1);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) tail += '&';
      tail += parameters[i];
    }
  }
  return key + tail;
}

namespace {

std::string utc_text(std::time_t t, const char* format) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  // strftime returns 0 when the text does not fit, which gives an empty string; the two formats
  // need 20 and 14 characters for a four-digit year.
  const std::size_t n = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, n);
}

}  // namespace

std::string warc_date(std::time_t t) { return utc_text(t, "%Y-%m-%dT%H:%M:%SZ"); }

std::string index_stamp(std::time_t t) { return utc_text(t, "%Y%m%d%H%M%S"); }

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte above 127 would be negative and pass for a control character;
    // the unsigned copy prevents that.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace corvane
