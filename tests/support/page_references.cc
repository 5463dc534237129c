/*
 * Pulls the addresses out of HTML and CSS text with small hand-written scanners. Both page
 * functions go through walk_tags, which splits the page into tags and has parse_attributes read
 * each one. html_links then keeps the attribute values undecoded, while html_references passes
 * every tag to tag_references, which decodes character references and hands style text to
 * css_references and srcset values to srcset_candidates. Addresses come out as written, neither
 * resolved nor freed of duplicates. No state is kept between calls, and unclosed comments, tags or
 * quotes run on to an end of line or text instead of raising an error.
 */
#include "tests/support/page_references.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace corvane::testing {

namespace {

// Tag names, attribute names and rel words pass through here, so later comparisons can use plain
// ==. The cast to unsigned char matters: std::tolower is undefined for negative values, which
// bytes above 0x7F have where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool starts_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  // For a position beyond the end, a plain subtraction would wrap to a huge number and let the
  // loop read outside the text. std::min makes the remainder 0, so a non-empty prefix simply
  // fails.
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Position of the first case-insensitive occurrence of `word` at or after
// `from`, or the text's size.
std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i)
    if (starts_nocase(text, i, word)) return i;
  return text.size();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

struct attribute {
  std::string name;
  std::string value;
  // Tells a bare attribute such as "async" from one written with an empty value, as in alt="".
  bool has_value = false;
};

// The attributes of a tag; `tag` holds the text between "<" and ">",
// `from` the position after its name.
std::vector<attribute> parse_attributes(std::string_view tag, std::size_t from) {
  std::vector<attribute> out;
  std::size_t i = from;
  while (i < tag.size()) {
    while (i < tag.size() && (is_blank(tag[i]) || tag[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < tag.size() && !is_blank(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    // No name was read: either the tag is used up or a stray "=" stands where a name should. The
    // step forward keeps the loop from standing still on that "=".
    if (i == name_start) {
      ++i;
      continue;
    }
    attribute a;
    a.name = lower(tag.substr(name_start, i - name_start));
    std::size_t j = i;
    while (j < tag.size() && is_blank(tag[j])) ++j;
    // Without a "=", i still stands right after the name, so in "async defer" the second word is
    // read as an attribute of its own.
    if (j < tag.size() && tag[j] == '=') {
      ++j;
      while (j < tag.size() && is_blank(tag[j])) ++j;
      a.has_value = true;
      if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        const char q = tag[j];
        // A quoted value may hold blanks, slashes and the other kind of quote. If the quote is
        // never closed, the value is the rest of the tag, and i ends up past the end, which stops
        // the loop.
        const std::size_t end = tag.find(q, j + 1);
        const std::size_t stop = end == std::string_view::npos ? tag.size() : end;
        a.value = trim(tag.substr(j + 1, stop - j - 1));
        i = stop + 1;
      } else {
        // Only a blank ends an unquoted value, so href=/a/b.html keeps its slashes although a "/"
        // ends a name.
        const std::size_t vs = j;
        while (j < tag.size() && !is_blank(tag[j])) ++j;
        a.value = std::string(tag.substr(vs, j - vs));
        i = j;
      }
    }
    out.push_back(std::move(a));
  }
  return out;
}

// One tag of a page: its lower-case name, its attributes, and for script
// and style tags the text up to their closing tag.
struct tag_view {
  std::string name;
  std::vector<attribute> attributes;
  // A view into the page given to walk_tags, valid only as long as that text; it stays empty for
  // tags other than script and style.
  std::string_view content;
};

// Calls visit(tag) for every opening tag outside comments, in page order.
// The text of script and style blocks is handed over as the tag's content
// and never read as tags.
template <class Visit>
void walk_tags(std::string_view page, Visit visit) {
  std::size_t i = 0;
  while (i < page.size()) {
    if (page[i] != '<') {
      ++i;
      continue;
    }
    // Tags inside a comment are skipped unread. A comment that is never closed hides the rest of
    // the page.
    if (page.compare(i, 4, "<!--") == 0) {
      const std::size_t end = page.find("-->", i + 4);
      i = end == std::string_view::npos ? page.size() : end + 3;
      continue;
    }
    // The tag runs to the first ">" outside quotes.
    std::size_t j = i + 1;
    char quote = 0;
    // In <a title="a > b"> the first ">" lies inside the quotes and is passed over; the second
    // ends the tag.
    while (j < page.size() && (quote != 0 || page[j] != '>')) {
      if (quote != 0) {
        if (page[j] == quote) quote = 0;
      } else if (page[j] == '"' || page[j] == '\'') {
        // A quote opens a value only after "=" (blanks between allowed).
        std::size_t k = j - 1;
        while (k > i && is_blank(page[k])) --k;
        if (page[k] == '=') quote = page[j];
      }
      ++j;
    }
    const std::string_view text = page.substr(i + 1, j - i - 1);
    std::size_t name_end = 0;
    // A "/" in first place stays in the name, so "</a>" is named "/a" and dropped below, while a
    // later one ends it: "<br/>" gives "br".
    while (name_end < text.size() && !is_blank(text[name_end]) && text[name_end] != '>' &&
           !(text[name_end] == '/' && name_end > 0))
      ++name_end;
    tag_view tag;
    tag.name = lower(text.substr(0, name_end));
    // For a tag still open at the end of the page, j equals the page's size. The limit keeps i
    // from going beyond it, where page.substr would throw.
    i = std::min(j + 1, page.size());
    if (tag.name.empty() || tag.name[0] == '/' || tag.name[0] == '!' || tag.name[0] == '?')
      continue;
    tag.attributes = parse_attributes(text, name_end);
    if (tag.name == "script" || tag.name == "style") {
      // The scan goes on at the closing tag itself, which is then read as "/script" or "/style"
      // and dropped. Without a closing tag the content is the rest of the page.
      const std::size_t end = find_nocase(page, i, "</" + tag.name);
      tag.content = page.substr(i, end - i);
      i = end;
    }
    visit(tag);
  }
}

const attribute* find_attribute(const tag_view& tag, std::string_view name) {
  // The first attribute with a value wins when a name is repeated. Null means absent or bare, and
  // the pointer is good only as long as the tag.
  for (const attribute& a : tag.attributes)
    if (a.name == name && a.has_value) return &a;
  return nullptr;
}

// The space-separated words of a rel value, in lower case.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) out.push_back(lower(text.substr(start, i - start)));
  }
  return out;
}

// What a link tag's href is, from its rel words.
reference_kind link_kind(const tag_view& tag, std::string& source) {
  const attribute* rel = find_attribute(tag, "rel");
  const std::vector<std::string> words = rel ? words_of(rel->value) : std::vector<std::string>{};
  // This pass comes first so that "stylesheet" wins wherever it stands: rel="preload stylesheet"
  // is reported as "link stylesheet".
  for (const std::string& w : words) {
    if (w == "stylesheet") {
      source = "link stylesheet";
      return reference_kind::requisite;
    }
  }
  for (const std::string& w : words) {
    if (w == "icon" || w == "apple-touch-icon" || w == "apple-touch-icon-precomposed" ||
        w == "mask-icon" || w == "preload" || w == "modulepreload" || w == "prefetch" ||
        w == "manifest") {
      // The word that matched goes into the source, so rel="shortcut icon" gives "link icon".
      source = "link " + w;
      return reference_kind::requisite;
    }
  }
  source = "link href";
  return reference_kind::page;
}

bool is_svg_image_tag(const std::string& name) {
  return name == "image" || name == "use" || name == "feimage";
}

// The references one tag carries, appended to `out`.
void tag_references(const tag_view& tag, std::vector<page_reference>& out) {
  const std::string& name = tag.name;
  auto add = [&](std::string value, reference_kind kind, std::string source) {
    // Decoding can bring blanks to the ends of a value, as "&#32;a.png" does, so the trim in
    // parse_attributes is not enough.
    value = trim(value);
    if (value.empty() || value[0] == '#') return;  // the page itself
    out.push_back({std::move(value), kind, std::move(source)});
  };
  for (const attribute& a : tag.attributes) {
    if (!a.has_value) continue;
    // Decoding must come before the value is split or scanned:
    // style="background:url(&quot;a.png&quot;)" has to reach css_references as url("a.png").
    const std::string value = decode_character_references(a.value);
    const std::string source = name + " " + a.name;
    if (a.name == "style") {
      for (page_reference& r : css_references(value, "style attribute")) out.push_back(std::move(r));
    } else if (a.name == "background") {
      add(value, reference_kind::requisite, source);
    } else if (a.name == "href" && (name == "a" || name == "area")) {
      add(value, reference_kind::page, source);
    } else if (a.name == "href" && name == "base") {
      add(value, reference_kind::base, source);
    } else if (a.name == "href" && name == "link") {
      std::string link_source;
      const reference_kind kind = link_kind(tag, link_source);
      add(value, kind, link_source);
    } else if ((a.name == "href" || a.name == "xlink:href") && is_svg_image_tag(name)) {
      add(value, reference_kind::requisite, source);
    } else if (a.name == "src" && (name == "frame" || name == "iframe")) {
      add(value, reference_kind::page, source);
    } else if (a.name == "src" && (name == "script" || name == "img" || name == "source" ||
                                   name == "video" || name == "audio" || name == "track" ||
                                   name == "embed")) {
      add(value, reference_kind::requisite, source);
    } else if (a.name == "src" && name == "input") {
      const attribute* type = find_attribute(tag, "type");
      if (type != nullptr && lower(trim(type->value)) == "image")
        add(value, reference_kind::requisite, source);
    } else if (a.name == "srcset" && (name == "img" || name == "source")) {
      for (std::string& c : srcset_candidates(value))
        add(std::move(c), reference_kind::requisite, source);
    } else if (a.name == "poster" && name == "video") {
      add(value, reference_kind::requisite, source);
    } else if (a.name == "data" && name == "object") {
      add(value, reference_kind::requisite, source);
    } else if (a.name == "content" && name == "meta") {
      const attribute* equiv = find_attribute(tag, "http-equiv");
      if (equiv == nullptr || lower(trim(equiv->value)) != "refresh") continue;
      // With content="5; url='next.html'", u is 3 and the target starts at 7 as 'next.html' in its
      // quotes. The closing quote is found at 10, so substr(1, 9) leaves next.html.
      const std::size_t u = find_nocase(value, 0, "url=");
      if (u < value.size()) {
        std::string target = trim(value.substr(u + 4));
        if (!target.empty() && (target[0] == '\'' || target[0] == '"'))
          target = target.substr(1, target.find(target[0], 1) - 1);
        add(target, reference_kind::page, "meta refresh");
      }
    }
  }
  // The block's text is passed on undecoded, unlike a style attribute, because HTML does not
  // decode character references inside style elements.
  if (name == "style")
    for (page_reference& r : css_references(tag.content, "style block")) out.push_back(std::move(r));
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// The CSS string whose opening quote is at `at`: its text, and the
// position after its closing quote (or the end of the line or text when
// it is not closed).
std::string_view css_string(std::string_view css, std::size_t at, std::size_t& next) {
  // A backslash takes the next character with it, so \" does not close the string; the escapes
  // stay in the returned text. A backslash at the very end pushes i past the text, hence the limit
  // after the loop.
  const char q = css[at];
  std::size_t i = at + 1;
  while (i < css.size() && css[i] != q && css[i] != '\n') i += css[i] == '\\' ? 2 : 1;
  i = std::min(i, css.size());
  next = i < css.size() && css[i] == q ? i + 1 : i;
  return css.substr(at + 1, i - at - 1);
}

// Zero and values above 0x10FFFF become U+FFFD, the replacement character. As an example of two
// bytes, 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::vector<found_link> html_links(std::string_view page) {
  std::vector<found_link> links;
  walk_tags(page, [&](const tag_view& tag) {
    // Script and style blocks hold no links the crawl follows; the src of
    // a script tag is left out on purpose.
    if (tag.name == "script" || tag.name == "style") return;
    for (const attribute& a : tag.attributes) {
      if (!a.has_value || a.value.empty()) continue;
      if (a.name == "href" || a.name == "src" || a.name == "lowsrc" || a.name == "background" ||
          a.name == "dynsrc") {
        links.push_back({a.value, tag.name == "base" && a.name == "href"});
      } else if (a.name == "content" && tag.name == "meta") {
        // Unlike tag_references, this asks for no http-equiv and leaves quotes around the address
        // in place.
        const std::size_t u = find_nocase(a.value, 0, "url=");
        if (u < a.value.size()) links.push_back({trim(a.value.substr(u + 4)), false});
      }
    }
  });
  return links;
}

std::vector<page_reference> html_references(std::string_view page) {
  std::vector<page_reference> out;
  walk_tags(page, [&](const tag_view& tag) { tag_references(tag, out); });
  return out;
}

// A non-empty `source` labels every reference found; with an empty one each is labelled "css
// @import" or "css url" by its form.
std::vector<page_reference> css_references(std::string_view css, std::string_view source) {
  std::vector<page_reference> out;
  auto add = [&](std::string_view value, const char* what) {
    std::string v = trim(value);
    if (v.empty() || v[0] == '#') return;
    out.push_back({std::move(v), reference_kind::requisite,
                   source.empty() ? std::string(what) : std::string(source)});
  };
  bool after_import = false;  // an @import seen, its address not yet
  std::size_t i = 0;
  while (i < css.size()) {
    const char c = css[i];
    // after_import is left alone here, so a comment between @import and its address does no harm.
    if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const std::size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      std::size_t next = 0;
      const std::string_view text = css_string(css, i, next);
      // A string is an address only after @import. Any other is skipped whole, so content:
      // "url(x)" yields nothing.
      if (after_import) add(text, "css @import");
      after_import = false;
      i = next;
    } else if (c == '@' && starts_nocase(css, i, "@import") &&
               (i + 7 >= css.size() || !is_name_char(css[i + 7]))) {
      after_import = true;
      i += 7;
    } else if ((c == 'u' || c == 'U') && starts_nocase(css, i, "url(") &&
               (i == 0 || !is_name_char(css[i - 1]))) {
      std::size_t j = i + 4;
      while (j < css.size() && is_blank(css[j])) ++j;
      std::size_t end;
      std::string_view value;
      if (j < css.size() && (css[j] == '"' || css[j] == '\'')) {
        std::size_t next = 0;
        value = css_string(css, j, next);
        // The search starts after the string, so the ")" inside url("a(1).png") is not taken for
        // the end.
        end = css.find(')', next);
      } else {
        end = css.find(')', j);
        value = css.substr(j, (end == std::string_view::npos ? css.size() : end) - j);
      }
      add(value, after_import ? "css @import" : "css url");
      after_import = false;
      i = end == std::string_view::npos ? css.size() : end + 1;
    } else {
      // The end of the statement or the start of a block drops an @import that had no address;
      // otherwise a later, unrelated string would be taken for it.
      if (c == ';' || c == '{') after_import = false;
      ++i;
    }
  }
  return out;
}

// For "a.png 1x, b.png 2x" the address is read up to the blank, " 1x" is skipped up to the comma,
// and the next round steps over ", " to b.png. A comma inside an address stays: "a,b.png 2x" gives
// "a,b.png".
std::vector<std::string> srcset_candidates(std::string_view srcset) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < srcset.size()) {
    while (i < srcset.size() && (is_blank(srcset[i]) || srcset[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < srcset.size() && !is_blank(srcset[i])) ++i;
    std::string_view address = srcset.substr(start, i - start);
    if (address.empty()) break;
    if (address.back() == ',') {
      // "a.png,b.png": the commas end the address, no descriptors follow.
      while (!address.empty() && address.back() == ',') address.remove_suffix(1);
    } else {
      // Descriptors run to a comma outside parentheses.
      int depth = 0;
      while (i < srcset.size() && (depth > 0 || srcset[i] != ',')) {
        if (srcset[i] == '(') ++depth;
        if (srcset[i] == ')' && depth > 0) --depth;
        ++i;
      }
    }
    if (!address.empty()) out.emplace_back(address);
  }
  return out;
}

// One pass whose output is not read again, so "&amp;lt;" becomes "&lt;" and not "<". Names are
// matched with their case, and those not in the table stay as written.
std::string decode_character_references(std::string_view v) {
  static const struct {
    const char* name;
    const char* text;
  } named[] = {{"amp", "&"},   {"lt", "<"},     {"gt", ">"},
               {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    const std::size_t semi = v[i] == '&' ? v.find(';', i + 1) : std::string_view::npos;
    // The limit leaves at most 9 characters between "&" and ";", that is 8 decimal or 7 hex
    // digits, so cp below cannot overflow 32 bits.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += v[i++];
      continue;
    }
    const std::string_view body = v.substr(i + 1, semi - i - 1);
    bool done = false;
    if (body.size() > 1 && body[0] == '#') {
      const bool hex = body[1] == 'x' || body[1] == 'X';
      // For "&#x41;" the digits are "41" and cp becomes 4 * 16 + 1 = 65, "A". With no digits, as
      // in "&#x;", or a wrong one, the text stays as it is.
      const std::string_view digits = body.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty();
      for (char d : digits) {
        const int value = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(d))
                              ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                              : -1;
        if (value < 0) ok = false;
        else cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
      }
      if (ok) {
        append_utf8(out, cp);
        done = true;
      }
    } else {
      for (const auto& n : named)
        if (body == n.name) {
          out += n.text;
          done = true;
          break;
        }
    }
    if (done) {
      i = semi + 1;
    } else {
      // Only the "&" is copied, and the scan goes on right behind it, so a real reference further
      // along is still found.
      out += v[i++];
    }
  }
  return out;
}

}  // namespace corvane::testing
