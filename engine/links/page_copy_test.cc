#include "engine/links/page_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

// A copy made for one page and then for the next starts empty each time,
// keeps its buffer while the room suffices and grows like a new one when
// it does not.
TEST(PageCopy, ReusedForTheNextPageStartsEmpty) {
  page_copy copy;
  ASSERT_TRUE(copy.reuse_for(1000));
  EXPECT_EQ(copy.capacity(), 1000u * 5 / 4 + 8192);
  ASSERT_TRUE(copy.append("first page"));
  copy.copied_up_to = 10;
  const char* first_buffer = copy.text().data();

  ASSERT_TRUE(copy.reuse_for(400));
  EXPECT_EQ(copy.text(), "");
  EXPECT_EQ(copy.copied_up_to, 0u);
  EXPECT_EQ(copy.text().data(), first_buffer);
  ASSERT_TRUE(copy.append("second"));
  EXPECT_EQ(copy.text(), "second");

  ASSERT_TRUE(copy.reuse_for(100000));
  EXPECT_EQ(copy.text(), "");
  EXPECT_EQ(copy.capacity(), 100000u * 5 / 4 + 8192);
  const std::string big(100000, 'x');
  ASSERT_TRUE(copy.append(big));
  EXPECT_EQ(copy.text(), big);
}

// A value whose character references were decoded goes back with "&"
// written as "&amp;"; a long text grows the buffer like append.
TEST(PageCopy, AttributeTextWritesAmpersandsAsReferences) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"a.html", "a.html"},
      {"q.php?a=1&b=2", "q.php?a=1&amp;b=2"},
      {"&", "&amp;"},
      {"&&x&", "&amp;&amp;x&amp;"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    page_copy copy;
    ASSERT_TRUE(copy.allocate(0));
    ASSERT_TRUE(copy.append("<a href="));
    ASSERT_TRUE(copy.append_as_attribute(c.text));
    EXPECT_EQ(copy.text(), "<a href=" + c.written);
  }
  page_copy copy;
  ASSERT_TRUE(copy.allocate(0));
  const std::string many(10000, '&');
  ASSERT_TRUE(copy.append_as_attribute(many));
  EXPECT_EQ(copy.length(), 50000u);
  EXPECT_EQ(copy.text().substr(49995), "&amp;");
  EXPECT_GE(copy.capacity(), 50001u);
}

// A copy that spills never holds the threshold's bytes: what it holds
// goes first, a long text goes by itself; the pieces and what stays make
// the whole copy, and the next page spills nothing.
TEST(PageCopy, SpilledPiecesAndTheRestMakeTheCopy) {
  struct pieces final : page_copy_sink {
    std::vector<std::string> got;
    void take(std::string_view text) override { got.emplace_back(text); }
  } sink;
  page_copy copy;
  ASSERT_TRUE(copy.reuse_for(100));
  copy.spill_to(&sink, 10);
  std::string whole;
  for (const std::string_view part : {"abc", "defgh", "ij", "klmnopqrstu", "v", "w&x"}) {
    whole += part;
    ASSERT_TRUE(part == "w&x" ? copy.append_as_attribute(part) : copy.append(part));
  }
  whole.replace(whole.size() - 2, 1, "&amp;");
  const std::vector<std::string> expected = {"abcdefgh", "ij", "klmnopqrstu"};
  EXPECT_EQ(sink.got, expected);
  EXPECT_EQ(copy.spilled(), 21u);
  EXPECT_EQ(copy.text(), "vw&amp;x");
  EXPECT_LE(copy.capacity(), 100u * 5 / 4 + 8192);
  EXPECT_EQ(sink.got[0] + sink.got[1] + sink.got[2] + std::string(copy.text()), whole);

  ASSERT_TRUE(copy.reuse_for(100));
  EXPECT_EQ(copy.spilled(), 0u);
  ASSERT_TRUE(copy.append(std::string(50, 'z')));
  EXPECT_EQ(sink.got.size(), 3u);
  EXPECT_EQ(copy.length(), 50u);
}

}  // namespace
}  // namespace corvane
