/*
 * Checks the link table and its hash indexes by filling tables and comparing the results with an
 * independent answer: computed byte offsets, a plain backward scan, or a bytewise hash. Most table
 * tests go through add, which appends an entry and then counts it, because lookups ignore an entry
 * until count covers it. The randomized tests use fixed generator seeds, so a failure repeats, and
 * they hide or cancel entries between appends to make the index chains hold stale nodes. The last
 * tests leave the table out and drive hash_text and hash_chain_index directly.
 */
#include "engine/table/link_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "tests/support/files.h"

namespace corvane {
namespace {

// Restates the room formula of the table so that the layout tests can compute offsets themselves.
// Lengths 3, 4, 10 and 12 give rooms of 8, 12, 16 and 20 bytes. A room exceeds its text by 8 -
// length % 4 bytes, so 5 to 8 zero bytes follow the text and end it.
std::size_t room(std::size_t length) { return (length / 4) * 4 + 8; }

// Appends and counts one entry the way the crawl's callers do.
link_entry* add(link_table& t, const char* address, const char* path, const char* name,
                const char* codebase = nullptr) {
  link_entry* e = append_entry(t, address, path, name, codebase);
  if (e != nullptr) {
    e->depth = 1;
    e->referrer = 0;
    e->scope_root = 0;
    e->retries_left = 0;
    // append_entry stores the entry at index count but leaves count alone. Without this step
    // lookups would skip the entry and the next append would replace its pointer in entries. A
    // failed append must not be counted, hence the null check above.
    ++t.count;
  }
  return e;
}

using testing::read_stream;

// The rows stand on both sides of the limit: 32 and anything lower, negative values included, give
// 32, while 33 is the first value kept as given.
TEST(LinkTable, CapacityIsAtLeast32) {
  const struct {
    int max_links;
    int capacity;
  } rows[] = {{-5, 32}, {0, 32}, {31, 32}, {32, 32}, {33, 33}, {100000, 100000}};
  for (const auto& r : rows) {
    auto t = create_table(r.max_links);
    ASSERT_NE(t, nullptr) << "max_links " << r.max_links;
    EXPECT_EQ(t->capacity, r.capacity) << "max_links " << r.max_links;
    // Room for every entry from the start, so entries never move.
    EXPECT_GE(t->entries.capacity(), static_cast<std::size_t>(r.capacity));
    EXPECT_TRUE(t->entries.empty());
    EXPECT_EQ(t->count, 0);
  }
}

// The first entry is added without asking check_room_for_link, as only the links in the loop are
// subject to the rule. The loop's bound of 100 merely ends the test should the rule never refuse.
TEST(LinkTable, ThirtyTwoHoldsTwentySevenEntries) {
  auto t = create_table(32);
  ASSERT_NE(t, nullptr);
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  ASSERT_NE(add(*t, "", "primary", "primary.html"), nullptr);
  int recorded = 0;
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 100; ++i) {
    if (!check_room_for_link(*t, err)) break;
    const std::string path = "/p" + std::to_string(i) + ".html";
    const std::string name = "host/p" + std::to_string(i) + ".html";
    ASSERT_NE(add(*t, "host", path.c_str(), name.c_str()), nullptr);
    ++recorded;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // With capacity 32 the rule lets a link in while count + 1 < 28. The loop starts at count 1 and
  // appends at counts 1 to 26, which makes 26 links; at count 27 the test 28 < 28 fails, and the
  // messages are printed once because the loop stops there.
  EXPECT_EQ(recorded, 26);
  EXPECT_EQ(t->count, 27);
  EXPECT_EQ(out, "PANIC! : Too many URLs [3847]\n");
  EXPECT_EQ(read_stream(err), "\nToo many URLs, giving up..(>32)\r\n");
  std::fclose(err);
}

TEST(LinkTable, AppendStopsAtTheEndOfTheArray) {
  // Appends that skip the capacity rule still never write past the end.
  auto t = create_table(32);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 32; ++i) ASSERT_NE(add(*t, "h", "/x", "h/x"), nullptr) << i;
  // At count 32 the bounds check refuses before any pool room is taken or any index is touched, so
  // the table stays as it was.
  EXPECT_EQ(append_entry(*t, "h", "/y", "h/y", nullptr), nullptr);
  EXPECT_EQ(t->count, 32);
}

TEST(LinkTable, TextsFollowTheFixedFieldsInRooms) {
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  const link_entry* e = add(*t, "abc", "/d/e", "abc/d/e.none", "code/base/");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->block_start, 1);
  const char* base = reinterpret_cast<const char*>(e);
  // The first entry of a table opens a block and needs no padding, so the offsets are exact: the
  // path starts 8 bytes after the address, the save name 12 bytes after the path and the codebase
  // 20 bytes after the save name.
  EXPECT_EQ(e->address, base + sizeof(link_entry));
  EXPECT_EQ(e->path, e->address + room(3));
  EXPECT_EQ(e->save_name, e->path + room(4));
  EXPECT_EQ(e->codebase, e->save_name + room(12));
  EXPECT_STREQ(e->address, "abc");
  EXPECT_STREQ(e->path, "/d/e");
  EXPECT_STREQ(e->save_name, "abc/d/e.none");
  EXPECT_STREQ(e->codebase, "code/base/");
  EXPECT_EQ(e->save_name_length, 12);
  // The four rooms take 8 + 12 + 20 + 16 = 56 bytes beyond the fixed fields.
  EXPECT_EQ(t->pool_left,
            pool_block_size - sizeof(link_entry) - room(3) - room(4) - room(12) - room(10));
}

TEST(LinkTable, EmptyCodebaseIsNullAndTakesNoRoom) {
  for (const char* codebase : {static_cast<const char*>(nullptr), ""}) {
    auto t = create_table(100);
    ASSERT_NE(t, nullptr);
    const link_entry* e = add(*t, "h", "/p", "h/p", codebase);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->codebase, nullptr);
    // Texts of 1, 2 and 3 characters take 8 bytes each, 24 in all. A room for the empty codebase
    // would show here as 8 bytes less.
    EXPECT_EQ(t->pool_left, pool_block_size - sizeof(link_entry) - room(1) - room(2) - room(3));
  }
}

TEST(LinkTable, EntryThatDoesNotFitOpensANewBlock) {
  auto t = create_table(100000);
  ASSERT_NE(t, nullptr);
  const std::string big(1000, 'b');
  // Sizes as append_entry counts them. With 8-byte pointers the fixed fields take 56 bytes, so the
  // big entry needs 56 + 8 + 1008 + 1008 = 2080 bytes and a small one 56 + 24 = 80.
  const std::size_t big_need = sizeof(link_entry) + room(1) + room(1000) + room(1000);
  const std::size_t small_need = sizeof(link_entry) + 3 * room(1);
  // Small entries until the rest of the block holds a small one but not
  // the big one.
  ASSERT_NE(add(*t, "s", "/", "s"), nullptr);
  int guard = 0;
  // With those sizes 3175 small entries leave 2000 bytes, too few for the big entry but enough for
  // a small one. The guard lies well above that number and only keeps a pool that never shrinks
  // from looping on.
  while (t->pool_left >= big_need && guard++ < 10000) {
    ASSERT_NE(add(*t, "s", "/", "s"), nullptr);
  }
  ASSERT_EQ(t->blocks.size(), 1u);
  ASSERT_GE(t->pool_left, small_need);
  link_entry* b = add(*t, "b", big.c_str(), big.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->block_start, 1);
  EXPECT_EQ(t->blocks.size(), 2u);
  EXPECT_EQ(reinterpret_cast<char*>(b), t->blocks.back().get());
  // The next small entry goes after the big one, not into the old block.
  link_entry* s = add(*t, "s", "/", "s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->block_start, 0);
  // The small entry would still have fitted in the first block, so this position shows that the
  // pool moved on for good. It follows directly because the big entry's size is a multiple of the
  // alignment and needs no padding.
  EXPECT_EQ(reinterpret_cast<char*>(s), reinterpret_cast<char*>(b) + big_need);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % alignof(link_entry), 0u);
}

TEST(LinkTable, EntriesKeepTheirAddressesAndLongTextsAreCut) {
  auto t = create_table(100000);
  ASSERT_NE(t, nullptr);
  const std::string huge(5000, 'x');
  std::vector<const link_entry*> seen;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "h/" + std::to_string(i);
    // The path is cut to 1023 characters and takes a room of 1028 bytes. With 8-byte pointers an
    // entry then needs about 1104 bytes, some 231 fit in a block, and 3000 entries spread over
    // about 13 blocks.
    seen.push_back(add(*t, "h", huge.c_str(), name.c_str()));
    ASSERT_NE(seen.back(), nullptr);
  }
  EXPECT_GT(t->blocks.size(), 10u);
  for (int i = 0; i < 3000; ++i) {
    // Compared only after all the appends, so that a move caused by a later block or by growth of
    // the pointer array would be noticed. The strlen below also proves that a cut text is still
    // terminated.
    ASSERT_EQ(t->entries[static_cast<std::size_t>(i)], seen[static_cast<std::size_t>(i)]);
    EXPECT_EQ(std::strlen(seen[static_cast<std::size_t>(i)]->path), max_entry_text);
    EXPECT_EQ(std::string(seen[static_cast<std::size_t>(i)]->save_name),
              "h/" + std::to_string(i));
  }
}

TEST(LinkTable, ReleaseFreesEveryBlock) {
  auto t = create_table(100000);
  ASSERT_NE(t, nullptr);
  const std::string path(900, 'p');
  for (int i = 0; i < 1000; ++i) ASSERT_NE(add(*t, "h", path.c_str(), "n"), nullptr);
  ASSERT_GT(t->blocks.size(), 1u);
  release_table(*t);
  // The leak checker of the sanitizer build watches the first block too.
  EXPECT_TRUE(t->blocks.empty());
  EXPECT_TRUE(t->entries.empty());
  EXPECT_EQ(t->count, 0);
  // The cleared index has no slots, and head returns -1 for that case before a slot mask would be
  // computed from a size of zero.
  EXPECT_EQ(find_by_save_name(*t, "n"), nullptr);
}

TEST(LinkTable, MemoryFailureMessages) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  ::testing::internal::CaptureStdout();
  // The place number goes to standard output only; the log line carries a fixed figure that does
  // not depend on the table.
  report_table_memory_failure(place_recorded_link, err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PANIC! : Not enough memory [3901]\n");
  EXPECT_EQ(read_stream(err), "Not enough memory, can not re-allocate 10240040 bytes\r\n");
  std::fclose(err);
}

TEST(FindBySaveName, NewestExactMatch) {
  auto t = create_table(100);
  ASSERT_NE(t, nullptr);
  link_entry* a = add(*t, "h", "/a", "h/a.html");
  link_entry* b = add(*t, "h", "/a2", "h/a.html");
  add(*t, "h", "/A", "h/A.html");
  // All three names fold to the same text and share one chain. The walk meets "h/A.html" first,
  // rejects it because case counts here, and then stops at b, which is newer than a.
  EXPECT_EQ(find_by_save_name(*t, "h/a.html"), b);
  EXPECT_NE(find_by_save_name(*t, "h/A.html"), nullptr);
  EXPECT_EQ(find_by_save_name(*t, "H/A.HTML"), nullptr);  // letter case counts
  EXPECT_EQ(find_by_save_name(*t, "h/a.htm"), nullptr);
  // The text of the name stays in place and the node stays in the chain; the length of -1 alone
  // makes the lookup pass on to the older holder.
  b->save_name_length = -1;  // hidden by a direct write
  EXPECT_EQ(find_by_save_name(*t, "h/a.html"), a);
  cancel_entry(*t, 0);
  EXPECT_EQ(find_by_save_name(*t, "h/a.html"), nullptr);
  EXPECT_STREQ(a->address, "!");
  // Placed but not yet counted: not part of the table.
  ASSERT_NE(append_entry(*t, "h", "/n", "h/new", nullptr), nullptr);
  // The new entry is in the index already, but its index 3 is not below count 3, so the walk skips
  // it. Counting it is enough to make it visible, with no further indexing.
  EXPECT_EQ(find_by_save_name(*t, "h/new"), nullptr);
  ++t->count;
  EXPECT_NE(find_by_save_name(*t, "h/new"), nullptr);
}

TEST(FindBySaveName, AgreesWithAScanFromTheNewestEntry) {
  auto t = create_table(5000);
  ASSERT_NE(t, nullptr);
  std::mt19937 rng(7);
  // Spellings that differ only in case share a chain, which the exact lookup must tell apart. The
  // empty name is included because its length 0 must not be confused with the -1 of a hidden
  // entry.
  const char* names[] = {"a", "A", "b", "web/x.html", "web/X.html", "c/d", ""};
  for (int i = 0; i < 3000; ++i) {
    const char* n = names[rng() % 7];
    ASSERT_NE(add(*t, "h", "/p", n), nullptr);
    if (rng() % 5 == 0) t->entries[rng() % t->count]->save_name_length = -1;
    if (rng() % 17 == 0) cancel_entry(*t, static_cast<int>(rng() % t->count));
    for (const char* probe : names) {
      const link_entry* scan = nullptr;
      for (int k = t->count - 1; k >= 0; --k) {
        const link_entry* e = t->entries[k];
        if (e->save_name_length == static_cast<int>(std::strlen(probe)) &&
            std::strcmp(e->save_name, probe) == 0) {
          scan = e;
          break;
        }
      }
      // Pointers are compared, not names, so an older entry with the same name would fail the
      // test.
      ASSERT_EQ(find_by_save_name(*t, probe), scan) << "probe '" << probe << "' at " << i;
    }
  }
}

// The collision search's look-up, letter case ignored and limited to the
// entries below a count, and the naming epoch, which moves exactly when an
// append gives a held name a second holder, against a scan.
TEST(NewestNameHolder, AgreesWithAScanAndMovesTheEpochOnSecondHolders) {
  auto t = create_table(5000);
  ASSERT_NE(t, nullptr);
  std::mt19937 rng(13);
  const char* names[] = {"a", "A", "b", "web/x.html", "web/X.html", "WEB/x.HTML", "c/d", ""};
  constexpr int name_count = sizeof names / sizeof names[0];
  // The reference answer: the highest index under below whose recorded length and folded name
  // match. The empty name is accepted on its length alone, without a call to equal_nocase.
  const auto scan = [&](const char* probe, int below) {
    const std::string_view p(probe);
    for (int k = below - 1; k >= 0; --k) {
      const link_entry* e = t->entries[k];
      if (e->save_name_length == static_cast<int>(p.size()) &&
          (p.empty() || equal_nocase(std::string_view(e->save_name), p) != 0)) {
        return k;
      }
    }
    return -1;
  };
  for (int i = 0; i < 2000; ++i) {
    const char* n = names[rng() % name_count];
    const bool held = scan(n, t->count) >= 0;
    // Both values are taken before the append and afresh in each round. cancel_entry moves the
    // epoch too, and a direct write of -1 can free a name without moving it, so a value carried
    // over from the last round would mislead.
    const std::uint64_t epoch = t->index.name_epoch;
    ASSERT_NE(add(*t, "h", "/p", n), nullptr);
    ASSERT_EQ(t->index.name_epoch, epoch + (held ? 1 : 0)) << "name '" << n << "' at " << i;
    if (rng() % 5 == 0) t->entries[rng() % t->count]->save_name_length = -1;
    if (rng() % 17 == 0) cancel_entry(*t, static_cast<int>(rng() % t->count));
    // Ranges from 0, where nothing can match, to count + 1. newest_name_holder lowers a limit
    // above count to count, and the std::min below does the same for the scan.
    const int below = static_cast<int>(rng() % (t->count + 2));  // past count too
    for (const char* probe : names) {
      ASSERT_EQ(newest_name_holder(*t, probe, below), scan(probe, std::min(below, t->count)))
          << "probe '" << probe << "' below " << below << " at " << i;
    }
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The folding hash must see exactly the bytes to_lower_ascii gives, eight
// at a time or in the tail, whatever the other bytes are.
TEST(LinkIndexHash, FoldingHashesTheLoweredBytes) {
  // Lengths up to 40 give zero to five whole words with tails of every size. Random bytes matter
  // for the word step: 0xC1 without its high bit looks like "A" (0x41), yet it must stay
  // unchanged.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 5000; ++round) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    std::string lowered = text;
    for (char& c : lowered) c = to_lower_ascii(c);
    EXPECT_EQ(hash_text(text, true), hash_text(lowered, false));
    EXPECT_EQ(hash_text(text, true), hash_text(lowered, true));
  }
  // Both texts give the same tail word, so only the lengths 2 and 3, mixed in last, separate them.
  // The view needs its explicit length, since one built from the pointer alone would end at the
  // zero byte.
  EXPECT_NE(hash_text("ab", false), hash_text(std::string_view("ab\0", 3), false));
  EXPECT_NE(hash_text("Ab", false), hash_text("ab", false));
}

// The plain form of hash_text: whole words, then the last bytes gathered
// one at a time.  The word-step tail must give the same values, so that
// nothing about the indexes changes.
std::uint64_t plain_hash_text(std::string_view text, bool fold, std::uint64_t seed) {
  const auto mix = [](std::uint64_t h, std::uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
  };
  std::uint64_t h = seed;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      const char c = fold ? to_lower_ascii(text[i + k]) : text[i + k];
      // The first byte goes to the lowest bits, the order a little-endian load gives. The cast to
      // unsigned char comes first because a negative char would be sign-extended and fill all the
      // higher bytes with ones.
      w |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * k);
    }
    h = mix(h, w);
  }
  std::uint64_t tail = 0;
  for (std::size_t k = 0; i + k < text.size(); ++k) {
    const char c = fold ? to_lower_ascii(text[i + k]) : text[i + k];
    tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * k);
  }
  // The tail is mixed in even when no bytes are left and it is zero. hash_text does the same, and
  // leaving the step out would change the value for lengths that are multiples of 8.
  return mix(mix(h, tail), text.size());
}

// The chain of hash in idx, newest first.
std::vector<int> chain_of(const hash_chain_index& idx, std::uint64_t hash) {
  std::vector<int> out;
  // The size limit turns a chain that loops back on itself into a failed comparison instead of an
  // endless test.
  for (int n = idx.head(hash); n >= 0 && out.size() < 10000; n = idx.next(n)) {
    out.push_back(idx.entry_of(n));
  }
  return out;
}

// Slots keep 32 bits of a hash: two hashes equal in those share a chain,
// which the lookups, checking every entry, take in their stride.  Growing
// the slots keeps every chain whole.
TEST(HashChainIndex, ChainsSurviveGrowthAndHashesSharingASlotShareAChain) {
  hash_chain_index idx;
  const std::uint64_t a = 0x123456789abcdef0ull;
  // The tag is the high half XOR the low half, here 0x12345678 ^ 0x9abcdef0 = 0x88888888. Flipping
  // the same bits in both halves cancels out, so twin has that tag too, while a ^ 1 changes one
  // half only and gets 0x88888889.
  const std::uint64_t twin = a ^ 0x0000000500000005ull;  // the same 32 bits
  // An add hands back the node that headed the chain before it.
  EXPECT_EQ(idx.add(a, 7), -1);
  const int older = idx.add(twin, 9);
  // add returns a node number, not an entry index; entry_of turns it into the 7 added before.
  ASSERT_GE(older, 0);
  EXPECT_EQ(idx.entry_of(older), 7);
  EXPECT_EQ(idx.add(a ^ 1, 11), -1);
  EXPECT_EQ(chain_of(idx, a), (std::vector<int>{9, 7}));
  EXPECT_EQ(chain_of(idx, twin), (std::vector<int>{9, 7}));
  EXPECT_EQ(chain_of(idx, a ^ 1), (std::vector<int>{11}));
  EXPECT_TRUE(chain_of(idx, a ^ 2).empty());
  // Thousands of keys, each added twice, through many doublings.
  for (int i = 0; i < 5000; ++i) idx.add(hash_text(std::to_string(i), false), 100 + i);
  for (int i = 0; i < 5000; ++i) idx.add(hash_text(std::to_string(i), false), 10000 + i);
  for (int i = 0; i < 5000; ++i) {
    const std::vector<int> chain = chain_of(idx, hash_text(std::to_string(i), false));
    ASSERT_GE(chain.size(), 2u) << i;
    // The second pass was added last, so its entry heads the chain, and the entry of the first
    // pass is reached behind it.
    EXPECT_EQ(chain[0], 10000 + i) << i;
    EXPECT_NE(std::find(chain.begin(), chain.end(), 100 + i), chain.end()) << i;
  }
  EXPECT_EQ(chain_of(idx, a), (std::vector<int>{9, 7}));
}

// Lengths of 8 and more that are no multiple of 8 reach the overlapping read of the last eight
// bytes. For length 13 one word is mixed and 5 bytes remain; the read covers bytes 5 to 12, and a
// shift by 24 bits drops bytes 5 to 7, which were mixed already.
TEST(LinkIndexHash, MatchesTheBytewiseForm) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 70);
  for (int round = 0; round < 5000; ++round) {
    std::string text(static_cast<std::size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    // Other seeds are tried as well because document_hash passes the hash of one text on as the
    // seed of the next.
    const std::uint64_t seed = round % 2 == 0 ? 14695981039346656037ull : random();
    for (const bool fold : {false, true}) {
      ASSERT_EQ(hash_text(text, fold, seed), plain_hash_text(text, fold, seed))
          << "length " << text.size() << " fold " << fold;
    }
  }
}

}  // namespace
}  // namespace corvane
