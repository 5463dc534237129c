/*
 * Exercises the response cache from outside: blocks built in memory are stored as a new pair of
 * files, the pair is closed, reopened as the old cache of a next crawl, and looked up again.
 * Between the two halves some tests read the raw files to pin the stored format byte by byte, and
 * others damage them to see which failure comes back. The gathered store is measured against the
 * record-by-record one, which serves as its reference. Closing before reopening matters, because
 * only then are buffered index text and waiting records sure to be in the files.
 */
#include "engine/transfer/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/transfer/http.h"
#include "engine/transfer/sockets.h"
#include "tests/support/bodies.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own and the two halves of a cache's life: start_cache for the
// crawl that writes, reopen_cache for the one that reads. Both use the same two paths, so the pair
// written first must be closed before it is opened again.
class CacheTest : public testing::temp_dir_test {
 protected:
  CacheTest() : temp_dir_test("cache") {}
  // Contexts hold only a plain pointer to this object, so it has to outlive them; as a member of
  // the fixture it does. A test that deletes directories itself also calls directories.forget() on
  // it before files are created there again.
  session_memory memory_;

  std::string data_path() const { return at("lkv-cache/new.dat"); }
  std::string index_path() const { return at("lkv-cache/new.ndx"); }

  // Starts a cache with the fixed date below as its header.
  cache_context start_cache() {
    cache_context cache;
    cache.memory = &memory_;
    cache.cache_mode = cache_use::continue_mirror;
    // EXPECT_EQ rather than ASSERT_EQ, because the ASSERT macros return without a value and cannot
    // be used in a function that returns one. A failure here is therefore recorded and the test
    // runs on with null streams. The streams in the returned context are plain pointers, so the
    // caller must hand it to close_cache.
    EXPECT_EQ(open_new_cache(cache, data_path().c_str(), index_path().c_str(), date), 0);
    return cache;
  }
  // Opens the files just written as the old cache of a following crawl.
  cache_context reopen_cache() {
    cache_context cache;
    cache.memory = &memory_;
    cache.cache_mode = cache_use::continue_mirror;
    // Expects success, so it suits only a pair in which neither file is missing or empty. A test
    // of an absent cache calls open_old_cache itself.
    EXPECT_EQ(open_old_cache(cache, data_path().c_str(), index_path().c_str()), 0);
    return cache;
  }

  // Exactly 29 characters. Expected index texts in the tests below spell out the count as "29\n",
  // so a date of another length has to be changed together with them.
  static constexpr const char* date = "Mon, 21 Dec 1998 14:05:09 GMT";
};

// A block as a transfer leaves it: the body in memory.
response_block page_block(int status, const char* message, const char* type,
                          const std::string& body) {
  // Value-initialised, so that every field a test does not set starts as zero or empty. The length
  // announced by the server is set equal to the size, which makes the record a whole copy; tests
  // of cut copies raise content_length afterwards.
  response_block block{};
  block.status_code = status;
  copy_text(block.message, message);
  copy_text(block.content_type, type);
  block.size = static_cast<int>(body.size());
  block.content_length = static_cast<int>(body.size());
  block.body = testing::body_of(body);
  return block;
}

// A block whose body went straight into its save file.
response_block disk_block(const char* type, int size) {
  response_block block{};
  block.status_code = 200;
  copy_text(block.message, "OK");
  copy_text(block.content_type, type);
  // This flag sends the store to the save file for the body, so block.body stays null. The caller
  // has to write that file first: with fewer than size bytes in it the store returns -1.
  block.write_to_disk = 1;
  block.size = size;
  block.content_length = size;
  return block;
}

std::string pattern_bytes(std::size_t n, unsigned seed) {
  // The bytes depend on position and seed alone, so a test can rebuild the expected body later
  // without keeping it. With seed 7 they begin 7, 38, 69. Two seeds that differ modulo 256 differ
  // at every position, so a body taken from a neighbouring record shows up at once.
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
  return bytes;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  // Each byte passes through unsigned char first, since plain char may be signed: a stored 0xfe
  // would otherwise widen to 0xfffffffe and its sign bits would spill over the other three bytes.
  // The bytes fe ff ff ff give 0xfffffffe, the image of -2. The caller must make sure that four
  // bytes exist at the offset.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// The text at [at, at + size): expected characters then zero bytes only.
void expect_padded_text(const std::string& bytes, std::size_t at, std::size_t size,
                        const std::string& text) {
  EXPECT_EQ(bytes.substr(at, text.size()), text) << "field at " << at;
  // Checking the padding too is what catches stale memory written after the terminator, which a
  // comparison of the text alone would miss. The ASSERT leaves only this helper; the calling test
  // goes on with its next field.
  for (std::size_t i = at + text.size(); i < at + size; ++i) {
    ASSERT_EQ(bytes[i], '\0') << "padding byte " << i << " of field at " << at;
  }
}

TEST_F(CacheTest, ReadWholeFileAddsZeroByteAndKeepsInnerZeros) {
  const std::string path = at("index.ndx");
  // The explicit count is needed: built from the literal alone, the string would end at the inner
  // zero and hold 2 bytes instead of 6.
  const std::string bytes("ab\0cd\n", 6);
  testing::write_file(path, bytes);
  // Starts at a value the file cannot produce, so the later check proves that the function really
  // set it.
  std::size_t size = 99;
  std::unique_ptr<char[]> text = read_whole_file(path.c_str(), &size);
  ASSERT_TRUE(text);
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ(std::string(text.get(), size), bytes);
  EXPECT_EQ(text[size], '\0');
}

TEST_F(CacheTest, ReadWholeFileGivesNullForEmptyMissingAndDirectory) {
  testing::write_file(at("empty"), "");
  fs::create_directories(at("dir"));
  // A directory is the subtle case, as on some platforms it can be opened for reading and only the
  // read itself fails. The size starts at 7 and must come back as 0, so that a caller who looks
  // only at the size does not take an old value for a length.
  for (const char* rel : {"empty", "missing", "dir"}) {
    std::size_t size = 7;
    EXPECT_FALSE(read_whole_file(at(rel).c_str(), &size)) << rel;
    EXPECT_EQ(size, 0u) << rel;
  }
}

TEST_F(CacheTest, CountedTextWritesLengthLineThenText) {
  const std::string path = at("counted");
  {
    // The inner block closes the stream before the file is read back; until then the text may
    // still sit in the stream's buffer.
    unique_file out(std::fopen(path.c_str(), "wb"));
    ASSERT_TRUE(out);
    ASSERT_EQ(write_counted_text(out.get(), "Mon, 21 Dec 1998 14:05:09 GMT"), 0);
    ASSERT_EQ(write_counted_text(out.get(), ""), 0);
    ASSERT_EQ(write_counted_text(out.get(), "server\n/a.html\n"), 0);
  }
  // Nothing separates one counted text from the next, so the 0 of the empty text follows GMT
  // directly. The reader depends on the count alone to find the end. The third count is 15: 6 for
  // the host, 7 for the path and 2 line feeds.
  EXPECT_EQ(testing::read_file(path), "29\nMon, 21 Dec 1998 14:05:09 GMT0\n15\nserver\n/a.html\n");
  EXPECT_EQ(write_counted_text(nullptr, "x"), -1);
}

TEST(CountedText, ReadTable) {
  struct row {
    const char* text;
    std::size_t capacity;
    int result;
    const char* out;
  };
  const row rows[] = {
      {"29\nMon, 21 Dec 1998 14:05:09 GMT15\nserver\n", 260, 29, "Mon, 21 Dec 1998 14:05:09 GMT"},
      {"3\nabc", 4, 3, "abc"},        // exactly fills the buffer with its zero byte
      {"3\nabc", 3, -1, ""},          // one byte short of room
      {"0\n", 8, 0, ""},
      {"5\nabc", 64, -1, ""},         // announces more than the text holds
      {"99999999999\nabc", 64, -1, ""},  // count beyond any int
      {"-3\nabc", 64, -1, ""},
      {"abc", 64, -1, ""},
      {"3abc", 64, -1, ""},           // no line feed after the count
      {"", 64, -1, ""},
      {"12", 64, -1, ""},
  };
  for (const row& r : rows) {
    char out[260];
    // Filling the buffer with x makes any write visible. On success the terminator must land right
    // after the text, on failure at out[0], and the bytes from the capacity on must still be x.
    // With "3\nabc" and a capacity of 4, bytes 0 to 3 are used and byte 4 onwards stays untouched.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(read_counted_text(r.text, out, r.capacity), r.result) << r.text;
    EXPECT_STREQ(out, r.out) << r.text;
    // Nothing at or beyond the capacity was touched.
    for (std::size_t i = r.capacity; i < sizeof out; ++i) {
      ASSERT_EQ(out[i], 'x') << r.text << " byte " << i;
    }
  }
}

TEST_F(CacheTest, HtmlPageRoundTrip) {
  // 24 bytes with a byte above 0x7f and a zero in the middle, so the round trip succeeds only if
  // the body is carried by its size. A copy that stopped at the first zero would keep 10 bytes.
  const std::string body("<html>caf\xe9\0tail</html>\r\n", 24);
  {
    cache_context cache = start_cache();
    response_block block = page_block(200, "OK", "text/html", body);
    block.proxy_active = 1;
    copy_text(block.proxy_host, "proxy.local");
    block.proxy_port = 3128;
    block.user_agent_given = 1;
    copy_text(block.user_agent, "corvane/1.16");
    ASSERT_EQ(store_cached_response(block, "server", "/a.html", at("a.html").c_str(),
                                    cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  cache_context cache = reopen_cache();
  EXPECT_STREQ(cache.old_date, date);
  ASSERT_TRUE(has_cached_response(cache, "server", "/a.html"));
  response_block got = load_cached_response(cache, "server", "/a.html", at("a.html").c_str());
  EXPECT_EQ(got.status_code, 200);
  EXPECT_STREQ(got.message, "OK");
  EXPECT_STREQ(got.content_type, "text/html");
  EXPECT_EQ(got.write_to_disk, 0);
  EXPECT_EQ(got.content_length, 24);
  EXPECT_EQ(got.socket.get(), -1);
  EXPECT_EQ(got.location, nullptr);
  EXPECT_FALSE(got.out_file);
  EXPECT_EQ(got.proxy_active, 1);
  EXPECT_STREQ(got.proxy_host, "proxy.local");
  EXPECT_EQ(got.proxy_port, 3128);
  EXPECT_EQ(got.user_agent_given, 1);
  EXPECT_STREQ(got.user_agent, "corvane/1.16");
  ASSERT_EQ(got.size, 24);
  ASSERT_NE(got.body, nullptr);
  EXPECT_EQ(std::string(got.body.get(), 24), body);
  // The zero byte sits behind the 24 counted bytes and is not part of size. It lets a page be
  // handled as a C string, though such a reading of this one would stop at its inner zero.
  EXPECT_EQ(got.body[24], '\0');
  // A page never lands in its save file from the cache.
  EXPECT_FALSE(fs::exists(at("a.html")));
  close_cache(cache);
}

TEST_F(CacheTest, RecordImageFieldsAtTheirOffsets) {
  char location[1024] = "http://elsewhere/";
  const std::string body = "hello";
  {
    cache_context cache = start_cache();
    response_block block = page_block(200, "OK", "text/html", body);
    // Text left behind the terminator must not reach the file.
    std::memcpy(block.message, "OK\0stale text", 14);
    block.location = location;
    // Held resources are meaningless on disk and stored as zeros.
    block.socket.reset(socket_open_stream());
    ASSERT_TRUE(block.socket);
    ASSERT_TRUE(block.out_file.open(memory_.directories, at("held.bin").c_str()));
    block.local_file.reset(std::tmpfile());
    ASSERT_NE(block.local_file, nullptr);
    // Deliberately different from the size of 5, so that the two integers cannot be swapped in the
    // image unnoticed. The store accepts a size below the announced length; it is on reading back
    // that such a record is refused.
    block.content_length = 1234567;
    block.is_local_file = 1;
    block.proxy_active = 1;
    copy_text(block.proxy_host, "proxy.local");
    block.proxy_port = 8080;
    block.user_agent_given = 1;
    copy_text(block.user_agent, "corvane/1.16");
    ASSERT_EQ(store_cached_response(block, "server", "/a.html", "", cache.new_index,
                                    cache.new_data),
              0);
    // An exchange that failed before any body came: the size is 0, which is why a null body is
    // acceptable here. The negative status and length show how signed values are stored.
    response_block failed = page_block(-2, "Receive Time Out", "", "");
    failed.body = nullptr;
    failed.content_length = -1;
    ASSERT_EQ(store_cached_response(failed, "server", "/b.gif", "", cache.new_index,
                                    cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  const std::string raw = testing::read_file(data_path());
  // Two images and one body of 5 bytes make 2477 bytes, with no separator or padding between
  // records. The second record therefore starts at 1236 + 5 = 1241, the position its index entry
  // must give.
  ASSERT_EQ(raw.size(), 1236u + 5u + 1236u);
  EXPECT_EQ(le32(raw, 0), 200u);
  EXPECT_EQ(le32(raw, 4), 0u);
  EXPECT_EQ(le32(raw, 8), 0u);   // body pointer
  EXPECT_EQ(le32(raw, 12), 0u);  // out_file
  EXPECT_EQ(le32(raw, 16), 5u);
  // The offsets follow from the field sizes: 20 + 64 = 84 for the content type, 84 + 32 = 116 for
  // the next integer, and later 140 + 1024 = 1164 and 1172 + 64 = 1236, the end of the image.
  // Changing the width of one field would move all those behind it and make existing caches
  // unreadable.
  expect_padded_text(raw, 20, 64, "OK");
  expect_padded_text(raw, 84, 32, "text/html");
  EXPECT_EQ(le32(raw, 116), 0u);  // location pointer
  EXPECT_EQ(le32(raw, 120), 1234567u);
  EXPECT_EQ(le32(raw, 124), 1u);
  EXPECT_EQ(le32(raw, 128), 0u);  // socket
  EXPECT_EQ(le32(raw, 132), 0u);  // local_file
  EXPECT_EQ(le32(raw, 136), 1u);
  expect_padded_text(raw, 140, 1024, "proxy.local");
  EXPECT_EQ(le32(raw, 1164), 8080u);
  EXPECT_EQ(le32(raw, 1168), 1u);
  expect_padded_text(raw, 1172, 64, "corvane/1.16");
  EXPECT_EQ(raw.substr(1236, 5), "hello");
  // Negative codes are stored in two's complement, low byte first.
  EXPECT_EQ(raw.substr(1241, 4), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(le32(raw, 1241 + 16), 0u);
  EXPECT_EQ(le32(raw, 1241 + 120), 0xffffffffu);
  expect_padded_text(raw, 1241 + 20, 64, "Receive Time Out");

  EXPECT_EQ(testing::read_file(index_path()),
            "29\nMon, 21 Dec 1998 14:05:09 GMT"
            "15\nserver\n/a.html\n0\n"
            "14\nserver\n/b.gif\n1241\n");
}

TEST_F(CacheTest, NonHtmlFileRoundTripInChunks) {
  // Larger than several copy chunks and not a multiple of one.
  const std::string bytes = pattern_bytes(3 * cache_copy_chunk + 123, 7);
  const std::string save = at("mirror/img/big.bin");
  {
    ASSERT_EQ(save_buffer(memory_.directories, bytes.data(), bytes.size(), save.c_str()), 0);
    cache_context cache = start_cache();
    response_block block = disk_block("application/octet-stream", static_cast<int>(bytes.size()));
    ASSERT_EQ(store_cached_response(block, "server", "/img/big.bin", save.c_str(),
                                    cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  EXPECT_EQ(testing::read_file(data_path()).substr(1236), bytes);
  // Without this the load would find a save file of the stored size and leave it alone, and the
  // test would pass without the data file being read. The whole tree goes, so the load also has to
  // create mirror/img again, and the session is told to forget its directories for that reason.
  fs::remove_all(at("mirror"));
  memory_.directories.forget();

  cache_context cache = reopen_cache();
  response_block got = load_cached_response(cache, "server", "/img/big.bin", save.c_str());
  EXPECT_EQ(got.status_code, 200);
  EXPECT_STREQ(got.message, "OK");
  EXPECT_STREQ(got.content_type, "application/octet-stream");
  EXPECT_EQ(got.write_to_disk, 1);
  EXPECT_EQ(got.body, nullptr);
  EXPECT_FALSE(got.out_file);
  EXPECT_EQ(got.size, static_cast<int>(bytes.size()));
  EXPECT_EQ(testing::read_file(save), bytes);
  close_cache(cache);
}

TEST_F(CacheTest, NonHtmlBodyHeldInMemoryGoesToSaveFile) {
  // A file whose save file could not be created was received into memory.
  const std::string bytes = pattern_bytes(40000, 3);
  {
    cache_context cache = start_cache();
    // Stored with write_to_disk clear and the body in memory, yet it reads back with write_to_disk
    // set and no body. The way back is chosen by the content type, not by how the body was held
    // when it was stored. An empty save name is enough for the store, as the body is in the block.
    response_block block = page_block(200, "OK", "image/gif", bytes);
    ASSERT_EQ(store_cached_response(block, "server", "/p.gif", "", cache.new_index,
                                    cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  cache_context cache = reopen_cache();
  response_block got = load_cached_response(cache, "server", "/p.gif", at("p.gif").c_str());
  EXPECT_EQ(got.status_code, 200);
  EXPECT_EQ(got.write_to_disk, 1);
  EXPECT_EQ(got.body, nullptr);
  EXPECT_EQ(testing::read_file(at("p.gif")), bytes);
  close_cache(cache);
}

TEST_F(CacheTest, SaveFileOfRightSizeIsLeftAloneOtherwiseRewritten) {
  const std::string stored = pattern_bytes(5000, 1);
  const std::string save = at("f.bin");
  {
    ASSERT_EQ(save_buffer(memory_.directories, stored.data(), stored.size(), save.c_str()), 0);
    cache_context cache = start_cache();
    ASSERT_EQ(store_cached_response(disk_block("image/png", 5000), "server", "/f.bin",
                                    save.c_str(), cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  cache_context cache = reopen_cache();

  // Same size, other bytes, an old time stamp: the file must stay as it is.
  const std::string same_size = pattern_bytes(5000, 99);
  testing::write_file(save, same_size);
  // The time is set back 48 hours so that even a rewrite with identical bytes would be noticed. On
  // a fresh time stamp a quick rewrite could fall within the clock's resolution and look like no
  // change.
  const auto old_time = fs::last_write_time(save) - std::chrono::hours(48);
  fs::last_write_time(save, old_time);
  response_block got = load_cached_response(cache, "server", "/f.bin", save.c_str());
  EXPECT_EQ(got.status_code, 200);
  EXPECT_EQ(got.write_to_disk, 1);
  EXPECT_EQ(testing::read_file(save), same_size);
  EXPECT_EQ(fs::last_write_time(save), old_time);

  // One file shorter and one longer than the stored 5000 bytes. The longer one shows that the old
  // file is truncated: written over in place, it would keep 4000 bytes of its former tail.
  for (const std::string& wrong : {std::string("short"), pattern_bytes(9000, 5)}) {
    testing::write_file(save, wrong);
    got = load_cached_response(cache, "server", "/f.bin", save.c_str());
    EXPECT_EQ(got.status_code, 200) << wrong.size();
    EXPECT_EQ(testing::read_file(save), stored) << wrong.size();
  }
  close_cache(cache);
}

TEST_F(CacheTest, PathThatPrefixesAnotherFindsItsOwnEntry) {
  const std::string body_ab = "<b>deeper</b>";
  const std::string body_a = "<a>top</a>";
  {
    cache_context cache = start_cache();
    // The longer path first, so that a key without its final line feed
    // would find it for '/a'.
    ASSERT_EQ(store_cached_response(page_block(200, "OK", "text/html", body_ab), "server", "/a/b",
                                    "", cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(store_cached_response(page_block(200, "OK", "text/html", body_a), "server", "/a",
                                    "", cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  cache_context cache = reopen_cache();
  struct row {
    const char* host;
    const char* path;
    const char* body;  // null: no entry
  };
  // An index entry for the longer path reads "12\nserver\n/a/b\n0\n". The line feed that ends the
  // count is also the one that begins the search key, so serve and other.server cannot match part
  // of a host name. The rows for '/a/' and '/' show that a path is not matched by its beginning
  // either.
  const row rows[] = {
      {"server", "/a", "<a>top</a>"},
      {"server", "/a/b", "<b>deeper</b>"},
      {"server", "/a/", nullptr},
      {"server", "/", nullptr},
      {"serve", "/a", nullptr},
      {"other.server", "/a", nullptr},
  };
  for (const row& r : rows) {
    response_block got = load_cached_response(cache, r.host, r.path, "");
    EXPECT_EQ(has_cached_response(cache, r.host, r.path), r.body != nullptr) << r.host << r.path;
    if (r.body) {
      EXPECT_EQ(got.status_code, 200) << r.host << r.path;
      ASSERT_NE(got.body, nullptr) << r.host << r.path;
      EXPECT_STREQ(got.body.get(), r.body) << r.host << r.path;
    } else {
      // Status 0 tells a document that was never stored from one whose record cannot be used,
      // which gives -1.
      EXPECT_EQ(got.status_code, 0) << r.host << r.path;
      EXPECT_STREQ(got.message, "File Cache Not Found") << r.host << r.path;
      EXPECT_EQ(got.body, nullptr) << r.host << r.path;
    }
  }
  close_cache(cache);
}

TEST_F(CacheTest, NotFoundWithoutAnyOldCache) {
  cache_context cache;
  cache.memory = &memory_;
  // Neither file exists, so nothing may be kept in the context. The look-up that follows still has
  // to work on it: it answers status 0 as for any unknown document and does not fail for want of
  // an index or a data stream.
  EXPECT_EQ(open_old_cache(cache, data_path().c_str(), index_path().c_str()), -1);
  EXPECT_FALSE(cache.old_index_text);
  EXPECT_EQ(cache.old_data, nullptr);
  response_block got = load_cached_response(cache, "server", "/a.html", "");
  EXPECT_EQ(got.status_code, 0);
  EXPECT_STREQ(got.message, "File Cache Not Found");
  EXPECT_EQ(got.socket.get(), -1);
}

TEST_F(CacheTest, FailedExchangeReadsBackWithStatusAndMessage) {
  {
    cache_context cache = start_cache();
    response_block block = page_block(404, "Not Found", "text/html", "");
    // The body may be null because the size is 0. Reading back does not restore the null: the page
    // gets a buffer holding just the terminating zero, so code that handles pages need not treat
    // an empty one separately.
    block.body = nullptr;
    ASSERT_EQ(store_cached_response(block, "server", "/gone.html", "", cache.new_index,
                                    cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  cache_context cache = reopen_cache();
  response_block got = load_cached_response(cache, "server", "/gone.html", "");
  EXPECT_EQ(got.status_code, 404);
  EXPECT_STREQ(got.message, "Not Found");
  EXPECT_EQ(got.size, 0);
  ASSERT_NE(got.body, nullptr);
  EXPECT_EQ(got.body[0], '\0');
  close_cache(cache);
}

TEST_F(CacheTest, StoreFailsWithoutIndexEntryWhenSaveFileIsMissingOrShort) {
  const std::string header = std::string("29\n") + date;
  cache_context cache = start_cache();
  // Four ways to fail, each of which must leave the index untouched: no save file, a save file of
  // 3 bytes where 10 are due, a size of 10 without a body, and no index stream. In the second case
  // the shortage may come to light only after part of the record was written.
  EXPECT_EQ(store_cached_response(disk_block("image/gif", 10), "server", "/missing.gif",
                                  at("missing.gif").c_str(), cache.new_index, cache.new_data),
            -1);
  testing::write_file(at("short.gif"), "123");
  EXPECT_EQ(store_cached_response(disk_block("image/gif", 10), "server", "/short.gif",
                                  at("short.gif").c_str(), cache.new_index, cache.new_data),
            -1);
  response_block no_body = page_block(200, "OK", "text/html", "");
  no_body.size = 10;
  no_body.body = nullptr;
  EXPECT_EQ(store_cached_response(no_body, "server", "/x.html", "", cache.new_index,
                                  cache.new_data),
            -1);
  EXPECT_EQ(store_cached_response(disk_block("image/gif", 10), "server", "/x", "", nullptr,
                                  cache.new_data),
            -1);
  // The index stream is buffered, so without the flush the file could lack an entry that was
  // written by mistake, and the comparison would prove nothing.
  std::fflush(cache.new_index);
  EXPECT_EQ(testing::read_file(index_path()), header);

  // A good record after the partial ones is still found and read back.
  ASSERT_EQ(store_cached_response(page_block(200, "OK", "text/html", "<p>ok</p>"), "server",
                                  "/ok.html", "", cache.new_index, cache.new_data),
            0);
  ASSERT_EQ(close_cache(cache), 0);
  // The closed context can be assigned over, since close_cache leaves its streams null. The good
  // record may lie behind leftovers of the failed ones, so it is found only if its entry holds the
  // real position in the data file and not a sum over the stored records.
  cache = reopen_cache();
  EXPECT_FALSE(has_cached_response(cache, "server", "/missing.gif"));
  EXPECT_FALSE(has_cached_response(cache, "server", "/short.gif"));
  response_block got = load_cached_response(cache, "server", "/ok.html", "");
  EXPECT_EQ(got.status_code, 200);
  ASSERT_NE(got.body, nullptr);
  EXPECT_STREQ(got.body.get(), "<p>ok</p>");
  close_cache(cache);
}

// One record of the gathered-store tests.
struct stored_record {
  const char* path;
  const char* type;
  std::size_t size;
  int status;
  bool on_disk;         // body in its save file rather than in memory
  std::size_t on_file;  // bytes the save file really holds (short or missing: fails)
  bool save_file;       // a save file exists at all
};

// Sizes around the batch and chunk sizes, zero bodies, failed exchanges,
// bodies bigger than several batches and save files that are missing or
// short (which leave a partial record without an entry).
const stored_record gathered_records[] = {
    {"/a.html", "text/html", 1000, 200, false, 0, false},
    {"/empty.html", "text/html", 0, 200, false, 0, false},
    {"/gone.html", "text/html", 0, 404, false, 0, false},
    {"/fit.html", "text/html", cache_batch_size - 2 * cache_record_image_size - 1000, 200,
     false, 0, false},
    {"/b.html", "text/html", 5000, 200, false, 0, false},
    {"/huge.html", "text/html", 3 * cache_batch_size + 777, 200, false, 0, false},
    {"/pic.png", "image/png", 70000, 200, true, 70000, true},
    {"/missing.gif", "image/gif", 10, 200, true, 0, false},
    {"/short.bin", "application/octet-stream", 3 * cache_copy_chunk + 5, 200, true,
     2 * cache_copy_chunk + 100, true},
    {"/exact.html", "text/html", cache_batch_size, 200, false, 0, false},
    {"/c.html", "text/html", 123, 200, false, 0, false},
    {"/big.bin", "application/octet-stream", cache_batch_size + 3, 200, true,
     cache_batch_size + 3, true},
    {"/last.html", "text/html", 1, 200, false, 0, false},
};

// The record's block, its body (kept alive by bodies) and, for a body on
// disk, its save file written under dir.
response_block gathered_block(const stored_record& r, unsigned seed, const std::string& save,
                              std::string& body) {
  // Filled with the full body in every case, even when less of it goes to disk: for /short.bin the
  // record announces 98309 bytes and the save file gets the first 65636. The caller keeps this
  // string at least as long as the block is in use.
  body = pattern_bytes(r.size, seed);
  if (r.on_disk) {
    if (r.save_file) testing::write_file(save, body.substr(0, r.on_file));
    return disk_block(r.type, static_cast<int>(r.size));
  }
  response_block block = page_block(r.status, r.status == 200 ? "OK" : "Not Found", r.type, body);
  return block;
}

// The entries of an index text after its header: key and position.
struct index_entry {
  std::string key;
  long long position;
};

std::vector<index_entry> index_entries(const std::string& text) {
  std::vector<index_entry> entries;
  std::size_t at = text.find('\n');
  if (at == std::string::npos) return entries;
  // Skips the header by its count, as the date is not followed by a line feed. For "29\n", the
  // date and then "15\nserver\n/a.html\n0\n", the first line feed is at 2 and 2 + 1 + 29 = 32 is
  // where "15" starts. The key is then the 15 characters from 35, the position is read at 50, and
  // the next entry would begin at 52.
  at += 1 + std::strtoul(text.c_str(), nullptr, 10);  // the date
  while (at < text.size()) {
    char* end = nullptr;
    // strtoul stops at the line feed after the count, so end + 1 is the first character of the
    // key. The loop relies on the text ending after a whole entry; a text with no line feed at all
    // has already given an empty list above.
    const unsigned long length = std::strtoul(text.c_str() + at, &end, 10);
    at = static_cast<std::size_t>(end - text.c_str()) + 1;
    index_entry e;
    e.key = text.substr(at, length);
    at += length;
    e.position = std::strtoll(text.c_str() + at, &end, 10);
    at = static_cast<std::size_t>(end - text.c_str()) + 1;
    entries.push_back(e);
  }
  return entries;
}

TEST_F(CacheTest, GatheredStoreWritesTheSameFilesAsOneByOne) {
  // First the plain store, one record at a time, as the reference.
  std::string expected_data;
  std::string expected_index;
  std::vector<int> expected_results;
  // Pass 0 stores one by one and keeps files and results as the reference; pass 1 gathers the same
  // records into a fresh pair at the same paths. Seeds restart at 0 in both, so the bodies are
  // identical. The first four records come to 2236 + 1236 + 1236 + 259908 = 264616 bytes, 2472
  // more than one batch holds, so /fit.html no longer fits in what is left.
  for (int pass = 0; pass < 2; ++pass) {
    fs::remove_all(at("lkv-cache"));
    memory_.directories.forget();
    cache_context cache = start_cache();
    std::vector<int> results;
    unsigned seed = 0;
    for (const stored_record& r : gathered_records) {
      std::string body;
      const std::string save = at("save" + std::to_string(seed));
      fs::remove(save);
      const response_block block = gathered_block(r, seed++, save, body);
      results.push_back(pass == 0 ? store_cached_response(block, "server", r.path, save.c_str(),
                                                          cache.new_index, cache.new_data)
                                  : add_cached_response(cache, block, "server", r.path,
                                                        save.c_str()));
    }
    ASSERT_EQ(close_cache(cache), 0);
    if (pass == 0) {
      expected_data = testing::read_file(data_path());
      expected_index = testing::read_file(index_path());
      expected_results = results;
      continue;
    }
    EXPECT_EQ(results, expected_results);
    const std::string data = testing::read_file(data_path());
    ASSERT_EQ(data.size(), expected_data.size());
    // Compared with == inside EXPECT_TRUE because the files run to more than a megabyte and
    // EXPECT_EQ would print both on a mismatch. The partial records of failed stores are compared
    // as well: they shift the positions of all later records, so both ways must leave the same
    // leftovers.
    EXPECT_TRUE(data == expected_data) << "data files differ";
    EXPECT_EQ(testing::read_file(index_path()), expected_index);
  }
  // The failed stores are the ones whose save file is missing or short.
  for (std::size_t i = 0; i < std::size(gathered_records); ++i) {
    const stored_record& r = gathered_records[i];
    EXPECT_EQ(expected_results[i], r.on_disk && r.on_file < r.size ? -1 : 0) << r.path;
  }

  // And every record with an entry reads back whole.
  cache_context cache = reopen_cache();
  // The seeds must run exactly as in the store loops, one per record including the failed ones, or
  // each later body would be compared with the wrong pattern. That is why seed advances before the
  // loop skips a record without an entry. The back names are new, so files on disk have to come
  // from the data file.
  unsigned seed = 0;
  for (const stored_record& r : gathered_records) {
    const std::string body = pattern_bytes(r.size, seed);
    const std::string save = at("back" + std::to_string(seed++));
    if (r.on_disk && r.on_file < r.size) {
      EXPECT_FALSE(has_cached_response(cache, "server", r.path)) << r.path;
      continue;
    }
    response_block got = load_cached_response(cache, "server", r.path, save.c_str());
    EXPECT_EQ(got.status_code, r.status) << r.path;
    EXPECT_EQ(got.size, static_cast<int>(r.size)) << r.path;
    if (r.on_disk) {
      EXPECT_TRUE(testing::read_file(save) == body) << r.path;
    } else {
      ASSERT_NE(got.body, nullptr) << r.path;
      EXPECT_TRUE(std::string(got.body.get(), r.size) == body) << r.path;
    }
  }
  close_cache(cache);
}

TEST_F(CacheTest, GatheredStoreNeverLeavesAnEntryAheadOfItsData) {
  // After every store the files on disk are what a crawl cut short at that
  // moment would leave: every entry already in the index points at a record
  // whose image and body are wholly in the data file.
  cache_context cache = start_cache();
  // Not reset between rounds, so each of the 39 stores has its own save name and the bodies keep
  // changing. Paths do repeat from round to round, which gives the index several entries with the
  // same key; each is checked by its own position.
  unsigned seed = 0;
  std::size_t most_entries_seen = 0;
  std::vector<std::string> bodies;
  for (int round = 0; round < 3; ++round) {
    for (const stored_record& r : gathered_records) {
      std::string body;
      const std::string save = at("save" + std::to_string(seed));
      fs::remove(save);
      const response_block block = gathered_block(r, seed++, save, body);
      bodies.push_back(body);
      (void)add_cached_response(cache, block, "server", r.path, save.c_str());

      // Both files are read through their paths while the streams are still open, so the test sees
      // just what has left the process. Data or entries still waiting in the batch are invisible
      // here, as they would be after an abrupt end.
      const std::string data = testing::read_file(data_path());
      const std::vector<index_entry> entries = index_entries(testing::read_file(index_path()));
      most_entries_seen = std::max(most_entries_seen, entries.size());
      for (const index_entry& e : entries) {
        ASSERT_GE(e.position, 0) << e.key;
        const std::size_t at = static_cast<std::size_t>(e.position);
        // The image must be known to lie inside the data before its size field is read, since le32
        // does not check its offset. Only then can the size at offset 16 tell how far the body has
        // to reach.
        ASSERT_LE(at + cache_record_image_size, data.size())
            << e.key << " points past the data after " << seed << " stores";
        const std::size_t size = le32(data, at + 16);
        ASSERT_LE(at + cache_record_image_size + size, data.size())
            << e.key << ": body not all written after " << seed << " stores";
      }
    }
  }
  // Entries reach the index while the crawl goes on, not only at its end.
  EXPECT_GT(most_entries_seen, std::size(gathered_records));
  ASSERT_EQ(close_cache(cache), 0);
  const std::vector<index_entry> all = index_entries(testing::read_file(index_path()));
  std::size_t failing = 0;
  for (const stored_record& r : gathered_records) failing += r.on_disk && r.on_file < r.size;
  // The table has 13 records, of which /missing.gif and /short.bin fail, so three rounds leave 3 *
  // 11 = 33 entries. Closing must have written the entries of the last, partly filled batch for
  // this number to come out.
  EXPECT_EQ(all.size(), 3 * (std::size(gathered_records) - failing));
}

TEST_F(CacheTest, GatheredStoreOnAFullDiskLeavesNoEntry) {
  // A data file whose writes all fail, as on a full disk: whatever the
  // batch held, no entry may reach the index, at a full batch or at the end.
  unique_file full(std::fopen("/dev/full", "wb"));
  if (!full) GTEST_SKIP() << "no /dev/full here";
  cache_context cache = start_cache();
  // The regular data stream is closed here because its pointer is about to be replaced and nothing
  // else would close it. The substitute is made unbuffered before its first use, like the stream
  // open_new_cache provides, so a write fails at the call that makes it and not at some later
  // flush.
  std::fclose(cache.new_data);
  (void)std::setvbuf(full.get(), nullptr, _IONBF, 0);
  // From here on close_cache closes this stream, so the unique_file has to give it up; otherwise
  // it would be closed twice.
  cache.new_data = full.release();
  const std::string small = pattern_bytes(1000, 1);
  const std::string large = pattern_bytes(cache_batch_size, 2);
  // Succeeds although the disk takes nothing: 1236 + 1000 = 2236 bytes merely wait in the batch.
  // The next record, with 262144 bytes of body, forces a write, which fails and drops the waiting
  // entry of /a.html too. The third again only waits, so its loss is reported by close_cache.
  EXPECT_EQ(add_cached_response(cache, page_block(200, "OK", "text/html", small), "server",
                                "/a.html", ""),
            0);
  EXPECT_EQ(add_cached_response(cache, page_block(200, "OK", "text/html", large), "server",
                                "/b.html", ""),
            -1);
  EXPECT_EQ(add_cached_response(cache, page_block(200, "OK", "text/html", small), "server",
                                "/c.html", ""),
            0);
  EXPECT_EQ(close_cache(cache), -1);
  EXPECT_EQ(testing::read_file(index_path()), std::string("29\n") + date);
}

// Damaged old caches: every case reads back a designed failure, never a
// crash, an allocation of the damaged size, or a cut save file.
TEST_F(CacheTest, DamagedCacheGivesReadErrors) {
  struct row {
    const char* name;
    const char* type;
    std::function<void(std::string& data, std::string& index)> damage;
    const char* message;
  };
  auto set_size = [](std::string& data, std::uint32_t size) {
    // Offset 16 is the size field of the image, stored low byte first. It can be patched at a
    // fixed place because each case stores a single record, which begins at position 0 of the data
    // file.
    for (int i = 0; i < 4; ++i) data[16 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  };
  // The index ends with "0\n", the position of the only record, so replacing its last two
  // characters replaces the position. The data file is cut to 1 byte rather than 0, as
  // open_old_cache refuses an empty file and the look-up would not be reached. An unusable
  // position or image gives error 3; a sound image with too little body behind it gives the plain
  // read error.
  const row rows[] = {
      {"truncated image", "text/html", [](std::string& d, std::string&) { d.resize(600); },
       "Cache Read Error 3"},
      {"empty data", "image/gif", [](std::string& d, std::string&) { d.resize(1); },
       "Cache Read Error 3"},
      {"position not a number", "text/html",
       [](std::string&, std::string& i) { i.replace(i.size() - 2, 2, "x\n"); },
       "Cache Read Error 3"},
      {"position without line feed", "text/html",
       [](std::string&, std::string& i) { i.pop_back(); }, "Cache Read Error 3"},
      {"position beyond the file", "text/html",
       [](std::string&, std::string& i) { i.replace(i.size() - 2, 2, "99999999\n"); },
       "Cache Read Error 3"},
      {"position beyond any number", "text/html",
       [](std::string&, std::string& i) {
         // 24 nines, far beyond the 19 digits of the largest signed 64-bit number. A conversion
         // that wrapped around or stopped at its limit must not end up as a usable position.
         i.replace(i.size() - 2, 2, "999999999999999999999999\n");
       },
       "Cache Read Error 3"},
      {"negative size", "text/html",
       [&](std::string& d, std::string&) { set_size(d, 0xfffffff0u); }, "Cache Read Error 3"},
      {"absurd page size", "text/html",
       [&](std::string& d, std::string&) { set_size(d, 0x7fffffffu); }, "Cache Read Error"},
      {"cut page body", "text/html", [](std::string& d, std::string&) { d.resize(1236 + 3); },
       "Cache Read Error"},
      {"absurd file size", "image/gif",
       [&](std::string& d, std::string&) { set_size(d, 0x7fffffffu); }, "Cache Read Error"},
      {"cut file body", "image/gif", [](std::string& d, std::string&) { d.resize(1236 + 3); },
       "Cache Read Error"},
  };
  const std::string body = "0123456789";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(at("lkv-cache"));
    memory_.directories.forget();
    {
      cache_context cache = start_cache();
      ASSERT_EQ(store_cached_response(page_block(200, "OK", r.type, body), "server", "/f", "",
                                      cache.new_index, cache.new_data),
                0);
      ASSERT_EQ(close_cache(cache), 0);
    }
    std::string data = testing::read_file(data_path());
    std::string index = testing::read_file(index_path());
    r.damage(data, index);
    testing::write_file(data_path(), data);
    testing::write_file(index_path(), index);
    // A save file with other content and size: a failed read must not
    // replace it.
    const std::string save = at("f.save");
    // 13 bytes where the record holds 10, so the size alone would call for a rewrite. For the
    // image/gif rows this shows that the body's extent is checked against the data file before the
    // save file is opened for writing, which would already have emptied it.
    testing::write_file(save, "previous copy");

    cache_context cache = reopen_cache();
    response_block got = load_cached_response(cache, "server", "/f", save.c_str());
    EXPECT_EQ(got.status_code, -1);
    EXPECT_STREQ(got.message, r.message);
    EXPECT_EQ(got.body, nullptr);
    EXPECT_EQ(got.socket.get(), -1);
    EXPECT_EQ(testing::read_file(save), "previous copy");
    close_cache(cache);
  }
}

TEST_F(CacheTest, SaveFileThatCannotBeCreatedGivesReadError2) {
  {
    ASSERT_EQ(save_buffer(memory_.directories, "abc", 3, at("f.bin").c_str()), 0);
    cache_context cache = start_cache();
    ASSERT_EQ(store_cached_response(disk_block("image/png", 3), "server", "/f.bin",
                                    at("f.bin").c_str(), cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  // A directory under the save file's name makes creating the file fail while the cached record
  // itself is sound. This separates error 2 from the errors of a damaged cache.
  fs::create_directories(at("taken"));
  cache_context cache = reopen_cache();
  response_block got = load_cached_response(cache, "server", "/f.bin", at("taken").c_str());
  EXPECT_EQ(got.status_code, -1);
  EXPECT_STREQ(got.message, "Cache Read Error 2");
  close_cache(cache);
}

TEST_F(CacheTest, ValidatorsRideBehindTheProxyHostAndReadBack) {
  const char* const modified = "Sat, 26 Dec 2026 01:02:03 GMT";
  const char* const tag = "W/\"5f3a-1c8\"";
  // 600 characters fit in the 1024-byte host field but leave no room at the place the validators
  // take behind a short host. The host wins: the record is stored without validators, and an
  // update then has nothing to make its request conditional with.
  const std::string long_proxy(600, 'p');
  {
    cache_context cache = start_cache();
    response_block block = page_block(200, "OK", "text/html", "hello");
    copy_text(block.proxy_host, "proxy.local");
    copy_text(block.last_modified, modified);
    copy_text(block.etag, tag);
    ASSERT_EQ(
        store_cached_response(block, "server", "/a.html", "", cache.new_index, cache.new_data), 0);
    // A proxy host that reaches where the validators go keeps its text.
    response_block crowded = page_block(200, "OK", "text/html", "hello");
    copy_text(crowded.proxy_host, long_proxy);
    copy_text(crowded.last_modified, modified);
    ASSERT_EQ(
        store_cached_response(crowded, "server", "/b.html", "", cache.new_index, cache.new_data),
        0);
    // Nothing to validate with: the record is the one earlier caches hold.
    ASSERT_EQ(store_cached_response(page_block(200, "OK", "text/html", "hello"), "server",
                                    "/c.html", "", cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  const std::string raw = testing::read_file(data_path());
  // Every field an earlier reader knows stays where it was; the proxy
  // host reads as its text up to the terminator.
  EXPECT_EQ(le32(raw, 0), 200u);
  EXPECT_EQ(le32(raw, 16), 5u);
  expect_padded_text(raw, 20, 64, "OK");
  expect_padded_text(raw, 84, 32, "text/html");
  // Read as a C string on purpose: in this record the bytes after the terminator are not zeros but
  // carry the validators, so the padding check used for the other fields would fail.
  EXPECT_EQ(std::string(raw.c_str() + 140), "proxy.local");
  EXPECT_EQ(raw.substr(1236, 5), "hello");
  // Each of the first two records takes 1236 + 5 bytes, so the third begins at 2482. Without
  // validators its 1024-byte host field must be entirely zero.
  const std::size_t third = 2 * (1236 + 5);
  expect_padded_text(raw, third + 140, 1024, "");

  cache_context cache = reopen_cache();
  const struct {
    const char* path;
    const char* proxy;
    const char* last_modified;
    const char* etag;
  } rows[] = {
      {"/a.html", "proxy.local", modified, tag},
      {"/b.html", long_proxy.c_str(), "", ""},
      {"/c.html", "", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // The facts come from the image alone and the load builds a full block; both must agree on the
    // validators, since one decides how to ask and the other supplies what is used afterwards. All
    // three records are whole, with 5 bytes stored and 5 announced.
    const cached_facts facts = cached_response_facts(cache, "server", row.path);
    EXPECT_TRUE(facts.found);
    EXPECT_TRUE(facts.whole);
    EXPECT_STREQ(facts.last_modified, row.last_modified);
    EXPECT_STREQ(facts.etag, row.etag);
    response_block got = load_cached_response(cache, "server", row.path, "");
    EXPECT_EQ(got.status_code, 200);
    EXPECT_STREQ(got.proxy_host, row.proxy);
    EXPECT_STREQ(got.last_modified, row.last_modified);
    EXPECT_STREQ(got.etag, row.etag);
    ASSERT_NE(got.body, nullptr);
    EXPECT_STREQ(got.body.get(), "hello");
  }
  EXPECT_FALSE(cached_response_facts(cache, "server", "/none.html").found);
  close_cache(cache);
}

TEST_F(CacheTest, CopyCutShortIsNeverHandedOut) {
  // Records whose size falls short of the length their server announced,
  // beside whole ones that look alike.
  const std::string part(100, 'c');
  {
    cache_context cache = start_cache();
    response_block page = page_block(200, "OK", "text/html", part);
    // 100 bytes are held of 5013 announced, and with status 200 that makes a cut copy. The same
    // numbers under status 302 count as whole, and so do 100 bytes with an announced length of 0,
    // since 0 stands for no length given.
    page.content_length = 5013;
    copy_text(page.last_modified, "Sat, 26 Dec 2026 01:02:03 GMT");
    ASSERT_EQ(
        store_cached_response(page, "server", "/cut.html", "", cache.new_index, cache.new_data), 0);
    testing::write_file(at("cut.bin"), part);
    response_block file = disk_block("image/gif", 100);
    file.content_length = 5013;
    ASSERT_EQ(store_cached_response(file, "server", "/cut.bin", at("cut.bin").c_str(),
                                    cache.new_index, cache.new_data),
              0);
    // A moved page is replaced by the generated one, whatever its length.
    response_block moved = page_block(302, "Moved Temporarily", "text/html", part);
    moved.content_length = 5013;
    ASSERT_EQ(
        store_cached_response(moved, "server", "/moved.html", "", cache.new_index, cache.new_data),
        0);
    // No length announced: nothing tells a cut.
    response_block open_ended = page_block(200, "OK", "text/html", part);
    open_ended.content_length = 0;
    ASSERT_EQ(store_cached_response(open_ended, "server", "/open.html", "", cache.new_index,
                                    cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  // The save file of the cut copy now holds something else, which the
  // cut record must not overwrite.
  testing::write_file(at("cut.bin"), "whole file from elsewhere");
  cache_context cache = reopen_cache();
  const struct {
    const char* path;
    bool whole;
  } rows[] = {
      {"/cut.html", false}, {"/cut.bin", false}, {"/moved.html", true}, {"/open.html", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const cached_facts facts = cached_response_facts(cache, "server", row.path);
    EXPECT_TRUE(facts.found);
    EXPECT_EQ(facts.whole, row.whole);
    // Dropping the leading slash turns '/cut.bin' into the name of the save file prepared above,
    // so the refused load is given the very file that must survive.
    response_block got = load_cached_response(cache, "server", row.path,
                                              at(std::string(row.path).substr(1)).c_str());
    if (row.whole) {
      EXPECT_NE(got.status_code, -1) << got.message;
      continue;
    }
    EXPECT_EQ(got.status_code, -1);
    EXPECT_STREQ(got.message, "Cached Copy Incomplete");
    EXPECT_EQ(got.body, nullptr);
    // Even for the image/gif record the flag stays clear, so a caller cannot mistake the refusal
    // for a body waiting in the save file.
    EXPECT_EQ(got.write_to_disk, 0);
  }
  EXPECT_EQ(testing::read_file(at("cut.bin")), "whole file from elsewhere");
  close_cache(cache);
}

TEST_F(CacheTest, CopiesShareTheOldIndex) {
  {
    cache_context cache = start_cache();
    ASSERT_EQ(store_cached_response(page_block(200, "OK", "text/html", "x"), "server", "/x", "",
                                    cache.new_index, cache.new_data),
              0);
    ASSERT_EQ(close_cache(cache), 0);
  }
  cache_context owner = reopen_cache();
  // Copies the stream pointers as they are and takes a share in the index text. Once the owner is
  // closed, old_data in the copy points to a closed stream, so the test asks the copy only about
  // the index and does not close it, which would close the stream a second time.
  cache_context copy = owner;
  EXPECT_EQ(copy.old_index_text.get(), owner.old_index_text.get());
  close_cache(owner);
  // The copy still sees the index text it was given.
  EXPECT_TRUE(has_cached_response(copy, "server", "/x"));
}

}  // namespace
}  // namespace corvane
