// What a saved page or style sheet refers to, read the way the link
// checker needs it, independently of the engine's scanner.
//
// Two readings of an HTML page:
//   - html_links: the values the default crawl follows, as written: the
//     attributes href, src, lowsrc, background and dynsrc and a refresh
//     URL, outside comments, scripts and style blocks; the src of a script
//     tag is left out (the crawl does not follow it);
//   - html_references: everything a browser loads or leads to from the
//     page, each value with its character references decoded and marked as
//     a page (a place the reader goes) or a requisite (what the page needs
//     in order to display).
// css_references reads a style sheet (a file, a <style> block or a style
// attribute) for url() and @import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// One link value found in a page: the text as written and whether it is
// the page's base address.
struct found_link {
  std::string value;
  bool is_base = false;
};

// The link values of one HTML page that the default crawl follows, in page
// order, as written (surrounding blanks removed).
std::vector<found_link> html_links(std::string_view page);

enum class reference_kind {
  page,       // a href, area href, frame and iframe src, a refresh URL, other link rels
  requisite,  // style sheets, scripts, images, media, fonts, icons
  base,       // base href: later relative values resolve against it
};

struct page_reference {
  std::string value;  // character references decoded, surrounding blanks removed
  reference_kind kind = reference_kind::page;
  // Where the value was found, for messages and for telling style sheets
  // apart: "<tag> <attribute>" ("img srcset", "link stylesheet" for a
  // style sheet link), "style block", "style attribute", "css url",
  // "css @import".
  std::string source;
};

// What a browser loads or leads to from one HTML page, in page order:
//   pages: a and area href, frame and iframe src, the URL of a refresh,
//     link href of any other rel (next, canonical, search...);
//   requisites: link href whose rel names stylesheet, icon, preload,
//     modulepreload, prefetch or manifest; script src; img and source src
//     and every srcset candidate; video src and poster; audio, track and
//     embed src; object data; input src when its type is image; the
//     background attribute of any tag; href and xlink:href of svg image,
//     use and feImage; url() and @import of <style> blocks and of style
//     attributes;
//   base: base href.
// Comments and the text of scripts are skipped.  Values that are empty or
// only a fragment are left out.
std::vector<page_reference> html_references(std::string_view page);

// The url() values and @import addresses of a style sheet, quoted or not,
// comments and other strings skipped; all requisites with the given source
// ("css url" or "css @import" when `source` is empty, else `source`).
std::vector<page_reference> css_references(std::string_view sheet, std::string_view source = {});

// The addresses of a srcset value's candidates, descriptors dropped
// ("a.png 1x, b.png 2x" -> "a.png", "b.png").
std::vector<std::string> srcset_candidates(std::string_view srcset);

// An attribute value with its character references decoded: "&amp;",
// "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" and numeric ones ("&#47;",
// "&#x2F;"), each ended by ";"; others are left as written.
std::string decode_character_references(std::string_view value);

}  // namespace corvane::testing
