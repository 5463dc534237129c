#include "engine/links/page_copy.h"

#include <gtest/gtest.h>

#include <string>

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

// A copy given away leaves nothing behind, and the next page gets a
// buffer of its own.
TEST(PageCopy, TakenCopyLeavesTheCopyEmpty) {
  page_copy copy;
  ASSERT_TRUE(copy.reuse_for(300000));
  const std::string big(300000, 'y');
  ASSERT_TRUE(copy.append(big));
  ASSERT_TRUE(copy.append("<end>"));
  copy.copied_up_to = 7;
  const std::string taken = copy.take();
  EXPECT_EQ(taken, big + "<end>");
  EXPECT_EQ(copy.text(), "");
  EXPECT_EQ(copy.capacity(), 0u);
  EXPECT_EQ(copy.copied_up_to, 0u);
  ASSERT_TRUE(copy.reuse_for(10));
  EXPECT_EQ(copy.capacity(), 10u * 5 / 4 + 8192);
  ASSERT_TRUE(copy.append("next"));
  EXPECT_EQ(copy.text(), "next");
  EXPECT_EQ(taken.size(), big.size() + 5);
}

}  // namespace
}  // namespace corvane
