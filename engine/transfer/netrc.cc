#include "engine/transfer/netrc.h"

#include "engine/common/text.h"

namespace corvane {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class token_reader {
 public:
  explicit token_reader(std::string_view text) : text_(text) {}

  // The next token into out; false at the end of the text.
  bool next(std::string& out) {
    while (!text_.empty() && is_blank(text_.front())) text_.remove_prefix(1);
    if (text_.empty()) return false;
    out.clear();
    if (text_.front() == '"') {
      text_.remove_prefix(1);
      while (!text_.empty() && text_.front() != '"') {
        if (text_.front() == '\\' && text_.size() > 1) text_.remove_prefix(1);
        out += text_.front();
        text_.remove_prefix(1);
      }
      if (!text_.empty()) text_.remove_prefix(1);
      return true;
    }
    while (!text_.empty() && !is_blank(text_.front())) {
      out += text_.front();
      text_.remove_prefix(1);
    }
    return true;
  }

  // Passes over a macro body: everything up to the next empty line.
  void skip_macro() {
    const std::size_t end = text_.find("\n\n");
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 2);
  }

 private:
  std::string_view text_;
};

}  // namespace

netrc_login find_netrc_login(std::string_view text, std::string_view machine) {
  token_reader reader(text);
  netrc_login named;
  netrc_login fallback;
  // Which entry the values read now belong to: none before the first
  // "machine" or "default", and none inside another machine's entry.
  netrc_login* current = nullptr;
  std::string token;
  std::string value;
  while (reader.next(token)) {
    if (token == "machine") {
      if (!reader.next(value)) break;
      if (named.found) return named;
      current = equal_nocase(value, machine) ? &named : nullptr;
      if (current) current->found = true;
    } else if (token == "default") {
      if (named.found) return named;
      current = fallback.found ? nullptr : &fallback;
      if (current) current->found = true;
    } else if (token == "login" || token == "password" || token == "account") {
      if (!reader.next(value)) break;
      if (!current) continue;
      if (token == "login") current->login = value;
      if (token == "password") current->password = value;
    } else if (token == "macdef") {
      (void)reader.next(value);
      reader.skip_macro();
    }
  }
  return named.found ? named : fallback;
}

}  // namespace corvane
