// The word-at-a-time helpers against the byte loops they stand for: the
// standard library's search from the end and to_lower_ascii byte by byte.
#include "engine/naming/word_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/common/text.h"
#include "engine/naming/naming_test_support.h"

namespace corvane {
namespace {

using testing::printable;

// Every length around the word size, the byte wanted at each place, and
// the bytes next to the letters' limits.
TEST(WordScan, LastByteAtEveryPlace) {
  for (std::size_t length = 0; length <= 25; ++length) {
    const std::string plain(length, 'x');
    EXPECT_EQ(last_byte_of(plain, '/'), std::string::npos) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = plain;
      text[at] = '/';
      EXPECT_EQ(last_byte_of(text, '/'), at) << length << " " << at;
      // A byte that differs from the one wanted only in its high bit, or
      // by one, is not it.
      text[at] = static_cast<char>('/' | 0x80);
      EXPECT_EQ(last_byte_of(text, '/'), std::string::npos) << length << " " << at;
      text[at] = '0';
      EXPECT_EQ(last_byte_of(text, '/'), std::string::npos) << length << " " << at;
      text[at] = '/';
      if (at > 0) text[0] = '/';
      EXPECT_EQ(last_byte_of(text, '/'), at) << length << " " << at;
    }
  }
  EXPECT_EQ(last_byte_of(std::string("a\0b\0", 4), '\0'), 3u);
  EXPECT_EQ(last_byte_of("\xff\xffx", '\xff'), 1u);
}

TEST(WordScan, LowerCaseAtTheLettersLimits) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"@AZ[`az{", "@az[`az{"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
      {"\xc1\xda\xe1 Www.Example.COM:8080", "\xc1\xda\xe1 www.example.com:8080"},
      {"\x41\x80\x5a\xc0\x61\xdb\x40\x5b", "a\x80z\xc0" "a\xdb\x40\x5b"},
      {"", ""},
  };
  for (const auto& r : rows) {
    const std::string in = r.in;
    std::string out(in.size(), '?');
    copy_lower_ascii(out.data(), in.data(), in.size());
    EXPECT_EQ(out, r.out) << printable(in);
    std::string same = in;
    copy_lower_ascii(same.data(), same.data(), same.size());
    EXPECT_EQ(same, r.out) << printable(in);
  }
}

TEST(WordScan, AgreesWithTheByteLoopsOnGeneratedTexts) {
  std::mt19937 rng(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 40, 'x');
    for (char& c : text) {
      // Every byte value, with "/", "." and letters near the case limits
      // most often.
      static const char near[] = {'/', '.', '@', 'A', 'Z', '[', '`', 'a', 'z', '{', '\x80',
                                  '\xC1', '\xDA', '\xFF', '/', '\xAF'};
      c = rng() % 2 == 0 ? near[rng() % sizeof near] : static_cast<char>(rng() % 256);
    }
    const char wanted = rng() % 3 == 0 ? static_cast<char>(rng() % 256) : '/';
    EXPECT_EQ(last_byte_of(text, wanted), text.rfind(wanted))
        << "text '" << printable(text) << "' byte " << static_cast<int>(wanted);
    std::string lowered(text.size(), '?');
    copy_lower_ascii(lowered.data(), text.data(), text.size());
    std::string expected = text;
    for (char& c : expected) c = to_lower_ascii(c);
    ASSERT_EQ(lowered, expected) << "text '" << printable(text) << "'";
  }
}

}  // namespace
}  // namespace corvane
