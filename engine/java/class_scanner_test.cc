/*
 * Builds class files byte by byte, saves each in a fresh temporary directory and compares the
 * status and the "&"-joined names that scan_class_file reports. Name lists are compared as whole
 * strings, so the order of discovery is tested along with the content. The builder's slot numbers
 * tie entries together, so the order of builder calls in a case fixes its pool layout. The last
 * cases call the text helpers and the list directly, without a file.
 */
#include "engine/java/class_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine/java/class_test_support.h"

namespace corvane {
namespace {

using testing_support::class_builder;
using testing_support::temp_dir;

struct scan_result {
  int status;
  std::string names;
};

scan_result scan_bytes(const std::vector<std::uint8_t>& bytes) {
  temp_dir dir;
  EXPECT_TRUE(dir.ok());
  const std::string path = dir.write("A.class", bytes);
  auto list = std::make_unique<java_link_list>();
  const int status = scan_class_file(path.c_str(), *list);
  // The text is copied into the result before the list is freed, and the temporary directory goes
  // on return, so no scan sees another's file.
  return {status, list->text};
}

TEST(ScanClassFile, FindsMediaArraysAndClassesOutsideTheLibrary) {
  class_builder b;
  const int main_name = b.text("app/Main");
  const int this_class = b.class_ref(main_name);
  const int object_name = b.text("java/lang/Object");
  const int super_class = b.class_ref(object_name);
  const int logo = b.text("images/logo.gif");
  // The String entry adds no second copy: the expected list has the logo once, from its text
  // entry.
  b.string_ref(logo);
  // The Long fills slots 7 and 8 and the Double 9 and 10, so the Integer lands in slot 11. The
  // Class entries further on find their names only if the walk counts the same way.
  b.long_const(0x01020304u, 0x05060708u);
  b.long_const(0x40090000u, 0u, 6);  // a Double
  b.integer(7);
  b.text("[Lpkg/Item;");
  const int util_name = b.text("pkg/Util");
  b.class_ref(util_name);
  // The library's classes and arrays of them are never fetched.
  const int list_name = b.text("java/util/List");
  b.class_ref(list_name);
  b.text("[Ljava/lang/String;");
  b.text("sounds/hello.au");

  const scan_result r = scan_bytes(b.build(this_class, super_class));
  EXPECT_EQ(r.status, 1);
  // Texts are added during the walk, Class entries after it.
  EXPECT_EQ(r.names, "images/logo.gif&pkg/Item.class&sounds/hello.au&pkg/Util.class&");
}

TEST(ScanClassFile, EightByteConstantsTakeTwoSlots) {
  for (int tag : {5, 6}) {
    class_builder b;
    const int main_name = b.text("app/Main");  // slot 1
    const int this_class = b.class_ref(main_name);  // slot 2
    // Its value bytes look like a Class entry, so a walk that took one
    // slot for it would go wrong.
    const int wide = b.long_const(0x07000107u, 0x00010700u, tag);
    // Slot 3 holds the wide entry and slot 4 is its unused second half, so the next text must be
    // in 5. The checks below mean nothing unless this layout holds, hence ASSERT.
    ASSERT_EQ(wide, 3);
    const int util_name = b.text("pkg/Util");
    ASSERT_EQ(util_name, 5) << "tag " << tag;
    b.class_ref(util_name);
    const scan_result r = scan_bytes(b.build(this_class, 0));
    EXPECT_EQ(r.status, 1) << "tag " << tag;
    EXPECT_EQ(r.names, "pkg/Util.class&") << "tag " << tag;
  }
}

// Slots 1 to 3 hold the names and 4 to 6 the Class entries. Slot 4 is left out as this class; the
// superclass in slot 5 is needed to run the applet, so it is listed like any other reference.
TEST(ScanClassFile, LeavesOutThisClassButNotItsSuperclass) {
  class_builder b;
  const int main_name = b.text("pkg/Main");
  const int base_name = b.text("pkg/Base");
  const int other_name = b.text("pkg/Other");
  const int this_class = b.class_ref(main_name);
  const int super_class = b.class_ref(base_name);
  b.class_ref(other_name);
  // The name indexes equal the other entries' slot numbers; only the
  // slots count.
  const scan_result r = scan_bytes(b.build(this_class, super_class));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.names, "pkg/Base.class&pkg/Other.class&");
}

// Entries the walk must read past between this class and the one Class
// entry that names something: each row adds them after "app/Main".
TEST(ScanClassFile, EntriesInBetweenAreReadPast) {
  struct row {
    const char* what;
    std::function<void(class_builder&, int this_class)> add;
  };
  const row rows[] = {
      {"a long text, read past and not kept",
       [](class_builder& b, int) {
         // 600 bytes, with a "tag" in front of what would be a text entry.
         std::string long_text = "\x01";
         long_text += std::string(1, '\0');
         // The literal is split because "\x0abad" would take the letters b, a and d as further hex
         // digits.
         long_text += "\x0a" "bad/x.gif";
         // 600 bytes is over pool_text_kept_below. Were the walk to resume inside the text, 01 00
         // 0a would read as a text entry of 10 bytes and bad/x.gif would be reported.
         long_text.resize(600, 'a');
         const int long_slot = b.text(long_text);
         b.class_ref(long_slot);  // names nothing: the text was not kept
       }},
      {"entries of newer compilers",
       [](class_builder& b, int this_class) {
         const int run_name = b.text("run");
         const int run_type = b.text("()V");
         const int name_type = b.name_and_type(run_name, run_type);
         const int method = b.method_ref(this_class, name_type);
         // After the tag these three entries take 3, 2 and 4 bytes. A wrong width for one of them
         // would shift the walk before it reaches pkg/Util.
         b.method_handle(6, method);
         b.method_type(run_type);
         b.invoke_dynamic(0, name_type);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    class_builder b;
    const int main_name = b.text("app/Main");
    const int this_class = b.class_ref(main_name);
    r.add(b, this_class);
    // Coming last, this name is found only if the walk leaves the row's entries at the right byte
    // and the right slot.
    const int util_name = b.text("pkg/Util");
    b.class_ref(util_name);
    const scan_result got = scan_bytes(b.build(this_class, 0));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.names, "pkg/Util.class&");
  }
}

// A name index inside the pool that leads to no usable text is ignored and the file still counts
// as read; an index outside the pool, such as 999 in the next test, refuses it.
TEST(ScanClassFile, ClassNamesThatAreNoTextGiveNothing) {
  class_builder b;
  const int main_name = b.text("app/Main");
  const int this_class = b.class_ref(main_name);
  const int number = b.integer(42);
  b.class_ref(number);  // a label, not a name
  b.class_ref(0);       // the empty slot 0
  const int empty = b.text("");
  b.class_ref(empty);
  const scan_result r = scan_bytes(b.build(this_class, 0));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.names, "");
}

TEST(ScanClassFile, RefusesFilesThatDoNotAddUp) {
  struct row {
    const char* what;
    std::function<std::vector<std::uint8_t>()> make;
  };
  // Returns the builder by value, so each row damages its own copy. The pool has this class in
  // slot 2 and next_slot() is 3.
  auto honest = [] {
    class_builder b;
    const int name = b.text("app/Main");
    const int this_class = b.class_ref(name);
    return std::make_pair(b, this_class);
  };
  const row rows[] = {
      {"bad magic number",
       [&] {
         auto [b, c] = honest();
         return b.build(c, 0, 0xCAFEBABFu);
       }},
      {"empty file", [] { return std::vector<std::uint8_t>{}; }},
      {"header cut short",
       [] { return std::vector<std::uint8_t>{0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0}; }},
      {"pool count beyond the file",
       [&] {
         auto [b, c] = honest();
         return b.build(c, 0, 0xCAFEBABEu, 0xFFFF);
       }},
      {"pool count zero",
       [&] {
         auto [b, c] = honest();
         // The count includes the unused slot 0, so even an empty pool has a count of 1.
         return b.build(c, 0, 0xCAFEBABEu, 0);
       }},
      {"pool count one more than the entries",
       [&] {
         auto [b, c] = honest();
         std::vector<std::uint8_t> bytes = b.build(c, 0, 0xCAFEBABEu, b.next_slot() + 1);
         // The 14 bytes are the 6 of flags, this class and superclass and the 8 of the four
         // tables. The file then ends after slot 2 while the count of 4 promises a slot 3.
         bytes.resize(bytes.size() - 14);  // no tables after the trailer
         return bytes;
       }},
      {"text length past the end",
       [] {
         class_builder b;
         b.u1(1);
         b.u2(300);
         b.raw({'a', 'b'});
         // u1, u2 and raw do not advance the slot counter, so the count of 2, meaning one entry,
         // is passed explicitly.
         return b.build(1, 0, 0xCAFEBABEu, 2);
       }},
      {"discarded text past the end",
       [] {
         class_builder b;
         b.u1(1);
         // A length of 500 or more takes the path that discards the text, which must notice the
         // end of the file as well; the 300 above tests the path that keeps it.
         b.u2(60000);
         b.raw({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
         return b.build(1, 0, 0xCAFEBABEu, 2);
       }},
      {"class name index out of range",
       [&] {
         auto [b, c] = honest();
         b.class_ref(999);
         return b.build(c, 0);
       }},
      {"this class index out of range",
       [&] {
         auto [b, c] = honest();
         // 3 is the first index past the pool's slots 0 to 2, the boundary of the range check.
         return b.build(b.next_slot(), 0);
       }},
      {"this class index zero",
       [&] {
         auto [b, c] = honest();
         return b.build(0, 0);
       }},
      {"superclass index out of range",
       [&] {
         auto [b, c] = honest();
         return b.build(c, 500);
       }},
      {"trailer cut short",
       [&] {
         auto [b, c] = honest();
         std::vector<std::uint8_t> bytes = b.build(c, 0);
         // Drops the 8 bytes of tables and 3 of the 6 before them, so the file ends halfway
         // through the this class index.
         bytes.resize(bytes.size() - 8 - 3);
         return bytes;
       }},
  };
  for (const row& r : rows) {
    const scan_result got = scan_bytes(r.make());
    // Only the status is checked, since a refused file may leave names in the list.
    EXPECT_EQ(got.status, 0) << r.what;
  }
  // The honest file itself is read.
  auto [b, c] = honest();
  // Without this, a fault in honest() itself could make the rows built on it pass for the wrong
  // reason.
  EXPECT_EQ(scan_bytes(b.build(c, 0)).status, 1);
}

TEST(ScanClassFile, MissingFileGivesZero) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  auto list = std::make_unique<java_link_list>();
  EXPECT_EQ(scan_class_file((dir.path() + "none.class").c_str(), *list), 0);
}

TEST(ClassifyClassText, Kinds) {
  struct row {
    const char* text;
    int expected;
  };
  // "[Limg.gif;" fits both kinds and gives 1, so the media test has to come before the array test.
  const row rows[] = {
      {"images/logo.gif", 1}, {"a.jpg", 1},          {"photo.jpeg", 1},
      {"hello.au", 1},        {"x.GIF", 0},          {"[Lpkg/Item;", 2},
      {"[Ljava/lang/String;", 0}, {"[[Lpkg/Item;", 0}, {"[I", 0},
      {"pkg/Util", 0},        {"", 0},               {"[Limg.gif;", 1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(classify_class_text(r.text), r.expected) << "text '" << r.text << "'";
  }
}

TEST(ArrayClassFileName, Names) {
  struct row {
    const char* descriptor;
    const char* expected;
  };
  // "[L;" must not turn into a bare ".class", and "[" ends before the "L" that the prefix would
  // need.
  const row rows[] = {
      {"[Lpkg/Item;", "pkg/Item.class"},
      {"[LItem;rest", "Item.class"},
      {"[Lpkg/Item", ""},
      {"[L;", ""},
      {"[", ""},
      {"pkg/Item;", ""},
      {"", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(array_class_file_name(r.descriptor), r.expected)
        << "descriptor '" << r.descriptor << "'";
  }
}

TEST(AddJavaLink, StopsAtTheLimitWithWholeNames) {
  auto list = std::make_unique<java_link_list>();
  add_java_link(*list, "a.gif");
  add_java_link(*list, "");
  EXPECT_STREQ(list->text, "a.gif&");

  const std::string name(999, 'n');
  ::testing::internal::CaptureStdout();
  int added = 0;
  // From 6 characters, each pass adds 1000: 31 names make 31006, still under the limit, and the
  // 32nd makes 32006, which fits the buffer. The cap of 100 ends the loop should the list stop
  // growing.
  while (list->length < java_link_list_limit && added < 100) {
    add_java_link(*list, name.c_str());
    ++added;
  }
  const std::string before_full = ::testing::internal::GetCapturedStdout();
  // The name that crosses the limit is taken silently; the message comes with the next one.
  EXPECT_EQ(before_full, "");
  ASSERT_GE(list->length, java_link_list_limit);

  ::testing::internal::CaptureStdout();
  // At 32006 characters this call removes the last long name, going back to 31006, and drops its
  // own.
  add_java_link(*list, "dropped.gif");
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "PANIC! Too many Java files during parsing [1]\n");
  EXPECT_LE(list->length, java_link_list_limit);
  EXPECT_EQ(list->length, std::strlen(list->text));
  EXPECT_EQ(list->text[list->length - 1], '&');
  EXPECT_EQ(std::strstr(list->text, "dropped"), nullptr);
  // Every name kept is whole.
  const std::string kept = list->text;
  // Skips "a.gif&", so that every remaining name should be 999 characters long.
  std::size_t start = kept.find('&') + 1;
  while (start < kept.size()) {
    const std::size_t end = kept.find('&', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end - start, name.size());
    start = end + 1;
  }
}

}  // namespace
}  // namespace corvane
