// The addresses of a sitemap file (the sitemaps.org protocol), read as the
// bytes arrive.
//
// A sitemap lists pages, each a <url> with its address in <loc>; a sitemap
// index lists further sitemaps, each a <sitemap> with its <loc>.  The
// reader is a small streaming tokenizer over XML, no XML library: it takes
// pieces of any size, keeps only the text of the <loc> being read, and
// hands out every <loc> with the kind of its parent element.  Element
// names are compared after any namespace prefix ("sm:loc" is a loc);
// comments, processing instructions and declarations are passed over;
// CDATA sections count as text; the five named entities and numeric
// character references are decoded; blanks around an address are dropped.
//
// Input is untrusted: a <loc> longer than sitemap_loc_limit bytes is
// dropped, and after sitemap_address_limit addresses the rest of the file
// is ignored (both counted), so the memory held is bounded by those limits
// whatever the input.  Malformed markup never fails; it only ends up as
// text or is passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The protocol's limits: 50,000 addresses in one file, 2,048 characters
// in one address.
inline constexpr std::size_t sitemap_address_limit = 50000;
inline constexpr std::size_t sitemap_loc_limit = 2048;

enum class sitemap_loc_kind {
  page,     // a <loc> inside <url> (or outside any known parent)
  sitemap,  // a <loc> inside <sitemap>: another sitemap file to read
};

struct sitemap_loc {
  sitemap_loc_kind kind = sitemap_loc_kind::page;
  std::string address;
};

class sitemap_reader {
 public:
  // Reads the next piece of the file.  The addresses it completes are
  // appended to found (which the caller may empty between pieces).
  void feed(std::string_view piece, std::vector<sitemap_loc>& found);

  // Addresses handed out so far.
  [[nodiscard]] std::size_t address_count() const { return count_; }
  // True once the limit was reached and more addresses were passed over.
  [[nodiscard]] bool over_limit() const { return over_limit_; }
  // <loc> values dropped for their length.
  [[nodiscard]] std::size_t too_long_count() const { return too_long_; }

 private:
  enum class state {
    text,         // between tags
    tag_open,     // after "<"
    tag_name,     // in an element's name
    tag_rest,     // attributes, up to ">"
    quoted,       // an attribute value in quotes
    bang,         // after "<!": a comment, CDATA or a declaration
    comment,      // up to "-->"
    cdata,        // up to "]]>"
    declaration,  // up to ">"
    instruction,  // up to "?>"
    entity,       // after "&" inside a <loc>
  };

  void end_tag(std::vector<sitemap_loc>& found);
  void add_text(char c);
  void add_entity();
  void emit(std::vector<sitemap_loc>& found);

  state state_ = state::text;
  std::string name_;     // the element name being read (bounded)
  bool closing_ = false;  // "</name"
  bool self_closing_ = false;
  char quote_ = 0;
  std::string bang_;     // what follows "<!", up to "[CDATA[" or "--"
  int run_ = 0;          // "-" of "-->", "]" of "]]>", "?" of "?>" just seen
  std::string entity_;   // the reference being read, without "&" and ";"
  bool in_loc_ = false;
  bool loc_too_long_ = false;
  std::string loc_;
  sitemap_loc_kind parent_ = sitemap_loc_kind::page;
  std::size_t count_ = 0;
  std::size_t too_long_ = 0;
  bool over_limit_ = false;
};

}  // namespace corvane
