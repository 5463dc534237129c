/*
 * Turns the bytes of a sitemap into addresses with a state machine that takes one byte at a time,
 * so a piece may end anywhere, even inside a tag or a reference. feed moves between the states;
 * text reaches loc_ only through add_text, each finished tag goes to end_tag, and a closing loc
 * makes emit trim, count and append the address. Whatever must outlive a piece is kept in members
 * that nothing resets, so one reader serves one file and its pieces must come in order.
 */
#include "engine/links/sitemap_reader.h"

namespace corvane {
namespace {

// Element names longer than this are no name the reader looks for.
constexpr std::size_t name_limit = 64;
// The longest reference decoded ("&#x10FFFF;" and the named five fit).
constexpr std::size_t entity_limit = 10;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Expects a code of at most 0x10FFFF that is no surrogate, which numeric_reference ensures. For
// example 0xE9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits are
// 0x29, giving 0xA9.
void append_utf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The character a numeric reference names ("#65", "#x41"); 0 when it
// names none.
unsigned long numeric_reference(std::string_view ref) {
  if (ref.size() < 2 || ref[0] != '#') return 0;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  unsigned long code = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return 0;
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    // Checked after each digit, so code is never above 0x10FFFF before the next multiplication and
    // a long run of digits cannot overflow it.
    if (code > 0x10FFFF) return 0;
  }
  // Surrogates are no characters.
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return code;
}

}  // namespace

// Text outside a loc is dropped here, so callers need not check. Exactly sitemap_loc_limit bytes
// fit; one more only sets the flag, and emit then drops the whole address rather than a cut one.
// Blanks around the address count too, since they are trimmed later.
void sitemap_reader::add_text(char c) {
  if (!in_loc_) return;
  if (loc_.size() >= sitemap_loc_limit) {
    loc_too_long_ = true;
    return;
  }
  loc_ += c;
}

void sitemap_reader::add_entity() {
  const std::string_view e = entity_;
  const char* named = nullptr;
  if (e == "amp") named = "&";
  if (e == "lt") named = "<";
  if (e == "gt") named = ">";
  if (e == "quot") named = "\"";
  if (e == "apos") named = "'";
  if (named) {
    add_text(named[0]);
    return;
  }
  const unsigned long code = numeric_reference(e);
  if (code != 0) {
    std::string bytes;
    append_utf8(bytes, code);
    for (const char c : bytes) add_text(c);
    return;
  }
  // An unknown reference stays as it was written.
  add_text('&');
  for (const char c : entity_) add_text(c);
  add_text(';');
}

void sitemap_reader::emit(std::vector<sitemap_loc>& found) {
  // Cleared before any return, so a second closing loc finds nothing to emit.
  in_loc_ = false;
  if (loc_too_long_) {
    ++too_long_;
    return;
  }
  std::string_view text = loc_;
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return;
  // Tested before the append, so a file with exactly the limit leaves the flag unset; only a
  // further non-empty address sets it.
  if (count_ >= sitemap_address_limit) {
    over_limit_ = true;
    return;
  }
  found.push_back(sitemap_loc{parent_, std::string(text)});
  ++count_;
}

// Runs at the ">" of opening and closing tags alike, with closing_ telling them apart. Names it
// does not know change nothing, so markup inside a loc vanishes while the text around it joins up.
void sitemap_reader::end_tag(std::vector<sitemap_loc>& found) {
  const std::string_view name = local_name(name_);
  if (!closing_) {
    if (name == "loc" && !self_closing_) {
      // A <loc> inside an unclosed one starts over: only the inner text counts.
      in_loc_ = true;
      loc_.clear();
      loc_too_long_ = false;
    } else if (name == "url") {
      parent_ = sitemap_loc_kind::page;
    } else if (name == "sitemap") {
      parent_ = sitemap_loc_kind::sitemap;
    }
    return;
  }
  if (name == "loc") {
    if (in_loc_) emit(found);
  } else if (name == "url" || name == "sitemap") {
    // Back to the kind used for a loc outside both parents.
    parent_ = sitemap_loc_kind::page;
  }
}

void sitemap_reader::feed(std::string_view piece, std::vector<sitemap_loc>& found) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (over_limit_) return;
    const char c = piece[i];
    switch (state_) {
      case state::text:
        if (c == '<') {
          state_ = state::tag_open;
          name_.clear();
          closing_ = false;
          self_closing_ = false;
        } else if (c == '&' && in_loc_) {
          state_ = state::entity;
          entity_.clear();
        } else {
          add_text(c);
        }
        break;
      case state::tag_open:
        if (c == '/' && !closing_) {
          closing_ = true;
        } else if (c == '!' && !closing_) {
          state_ = state::bang;
          bang_.clear();
        } else if (c == '?' && !closing_) {
          state_ = state::instruction;
          run_ = 0;
        } else {
          state_ = state::tag_name;
          // When "<" ended the previous piece, i is 0 here and wraps around; the loop's ++i brings
          // it back to 0, so the byte is still read again.
          --i;  // the byte is the name's first
        }
        break;
      case state::tag_name:
        if (is_blank(c)) {
          state_ = state::tag_rest;
        } else if (c == '>') {
          end_tag(found);
          state_ = state::text;
        } else if (c == '/') {
          self_closing_ = true;
          state_ = state::tag_rest;
        } else if (name_.size() <= name_limit) {
          name_ += c;
        }
        break;
      case state::tag_rest:
        if (c == '>') {
          end_tag(found);
          state_ = state::text;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
          self_closing_ = false;
          state_ = state::quoted;
        } else if (!is_blank(c)) {
          // Only a "/" that is the last non-blank byte before ">" counts: in "<loc a=b/c>" the "c"
          // clears the flag again.
          self_closing_ = c == '/';
        }
        break;
      case state::quoted:
        if (c == quote_) state_ = state::tag_rest;
        break;
      case state::bang: {
        bang_ += c;
        const std::string_view seen = bang_;
        if (seen == "--") {
          state_ = state::comment;
          run_ = 0;
        } else if (seen == "[CDATA[") {
          state_ = state::cdata;
          // Waits while the bytes are still a prefix of either opener: "-" could become "--", but
          // the "D" of a DOCTYPE fits neither and goes to declaration at once. bang_ thus never
          // grows past seven bytes.
          run_ = 0;
        } else if (std::string_view("--").substr(0, seen.size()) != seen &&
                   std::string_view("[CDATA[").substr(0, seen.size()) != seen) {
          state_ = c == '>' ? state::text : state::declaration;
        }
        break;
      }
      case state::comment:
        if (c == '-') {
          ++run_;
        } else {
          // Two or more dashes will do, so "--->" also ends the comment.
          if (c == '>' && run_ >= 2) state_ = state::text;
          run_ = 0;
        }
        break;
      case state::cdata:
        if (c == ']') {
          // Up to two "]" are held back because they may belong to "]]>". A third shows that the
          // oldest was text, so "]]]>" yields one "]" and still closes.
          if (run_ == 2) {
            add_text(']');
          } else {
            ++run_;
          }
        } else if (c == '>' && run_ == 2) {
          state_ = state::text;
          run_ = 0;
        } else {
          for (; run_ > 0; --run_) add_text(']');
          add_text(c);
        }
        break;
      case state::declaration:
        if (c == '>') state_ = state::text;
        break;
      case state::instruction:
        if (c == '>' && run_ == 1) {
          state_ = state::text;
        } else {
          run_ = c == '?' ? 1 : 0;
        }
        break;
      case state::entity:
        if (c == ';') {
          add_entity();
          // A reference that reaches the limit without ";" is given up. In "a&b</loc>" the "<"
          // ends the attempt: "&b" is added as text, and the "<" read again opens the tag.
          state_ = state::text;
        } else if (entity_.size() < entity_limit && c != '<' && c != '&' && !is_blank(c)) {
          entity_ += c;
        } else {
          // No reference after all: the "&" and what followed are text,
          // and this byte is read again as text.
          add_text('&');
          for (const char e : entity_) add_text(e);
          state_ = state::text;
          --i;
        }
        break;
    }
  }
}

}  // namespace corvane
