#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/links/scanner.h"

namespace corvane {
namespace {

// Notes the position of every "<" the walk reports, and may narrow them
// down to the bytes after "<" it wants.
class tag_open_events : public scan_events {
 public:
  explicit tag_open_events(const tag_open_filter* wanted, bool examine)
      : wanted_(wanted), examine_(examine) {}
  bool at_tag_open(const scan_state& state) override {
    opened.push_back(state.cursor);
    return true;
  }
  const tag_open_filter* tag_opens_wanted() const override { return wanted_; }
  void at_examined(const scan_state&) override {}
  bool examines_positions() const override { return examine_; }
  bool on_value(scan_state&, const found_value& value) override {
    values.emplace_back(value.link_text);
    return true;
  }
  std::vector<std::size_t> opened;
  std::vector<std::string> values;

 private:
  const tag_open_filter* wanted_;
  bool examine_;
};

// Both walks (links only, and every position for the local index) report
// exactly the wanted "<"s, find the same values either way, and report a
// "<" that ends the page whatever follows it.
TEST(TagOpens, OnlyTheWantedOnesAreReported) {
  const std::string page = "<html><HEAD><title>t</title></head><body>"
                           "<a href=\"x.html\">x</a><!-- <a href=c.html> --></body></HTML></";
  tag_open_filter wanted;
  for (const unsigned char c : {'/', 'h', 'H'}) wanted.second[c] = true;
  for (const unsigned char c : {'h', 'H'}) wanted.after_slash[c] = true;
  wanted.narrow_closing = true;
  // "<html", "<HEAD", "</head", "</HTML" and the "</" that ends the page.
  std::vector<std::size_t> expected;
  for (const char* at : {"<html", "<HEAD", "</head", "</HTML"}) expected.push_back(page.find(at));
  expected.push_back(page.size() - 2);
  for (const bool examine : {false, true}) {
    SCOPED_TRACE(examine ? "every position" : "links only");
    mirror_options options;
    options.log = nullptr;
    options.error_log = nullptr;
    scan_state all_state;
    all_state.body = page;
    tag_open_events all(nullptr, examine);
    ASSERT_TRUE(walk_page(all_state, false, options, all));
    scan_state some_state;
    some_state.body = page;
    tag_open_events some(&wanted, examine);
    ASSERT_TRUE(walk_page(some_state, false, options, some));
    EXPECT_EQ(all.opened.size(), static_cast<std::size_t>(std::count(page.begin(), page.end(), '<')));
    EXPECT_EQ(some.opened, expected);
    EXPECT_EQ(some.values, all.values);
    EXPECT_EQ(some.values, (std::vector<std::string>{"x.html", "c.html"}));
  }
}

}  // namespace
}  // namespace corvane
