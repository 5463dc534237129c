/*
 * Checks the archive writer from the outside: exchanges are fed through a capture in pieces of
 * chosen sizes, the writer is destroyed, and the files on disk are read back and compared. The
 * reader inflates each gzip member separately with zlib, so offsets and lengths in the index can
 * be held against what was really found. Expected digests come from the sha1sum program rather
 * than from the class under test. The text helpers have table tests of their own, and the writer
 * tests lean on base32_text being right. A fixed clock makes dates comparable as literals.
 */
#include "engine/transfer/warc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer/warc_keys.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane {
namespace {

using testing::read_file;
using testing::write_file;

// The digest of file as the sha1sum program gives it, in hex.
std::string sha1sum_of(const std::filesystem::path& file) {
  const std::string command = "sha1sum '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  // sha1sum prints the 40 hex digits first, so a long file name cut off by the buffer does no
  // harm. Without the program there is no line, and the empty result makes the comparison fail
  // instead of passing unnoticed.
  return got ? std::string(line, 40) : "";
}

// Uses base32_text from the code under test, so an error there would show on both sides of a
// comparison; the Base32Text vectors are what pins it down.
std::string base32_of_hex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return "sha1:" + base32_text(bytes.data(), bytes.size());
}

// The sha1 of bytes, by way of a file and the sha1sum program.
std::string sha1_by_program(const std::filesystem::path& dir, const std::string& bytes) {
  // The same name is written over on each call and stays in the test's directory, which is why
  // AnswerShapes allows for it when it looks for leftovers.
  const std::filesystem::path file = dir / "digest-input";
  write_file(file, bytes);
  return base32_of_hex(sha1sum_of(file));
}

// Pieces of 1 and 7 bytes put the cuts at uneven places in the input, while 65536 takes the short
// inputs whole. For the empty input the loop adds nothing, so hex() itself has to make the
// context.
TEST(Sha1Digest, KnownVectorsInAnyPieces) {
  struct row {
    std::string input;
    const char* hex;
  };
  const row rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const row& r : rows) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      sha1_digest d;
      for (std::size_t at = 0; at < r.input.size(); at += piece) {
        d.add(std::string_view(r.input).substr(at, piece));
      }
      EXPECT_EQ(d.hex(), r.hex) << r.input.size() << " bytes in pieces of " << piece;
    }
  }
  // The form archive readers compare: the empty payload's digest is known
  // to every one of them.
  EXPECT_EQ(sha1_digest().text(), "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
}

// The inputs leave 1, 2, 3, 4 and 0 bytes over a group of five, so each possible padding length is
// met, and foobar adds a second group.
TEST(Base32Text, Rfc4648Vectors) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
  };
  for (const auto& [input, expected] : rows) {
    EXPECT_EQ(base32_text(reinterpret_cast<const unsigned char*>(input.data()), input.size()),
              expected)
        << input;
  }
}

// The port rows go together: 443 is dropped under https and 80 under http, but 80 under https is
// kept, because a port is left out only when it belongs to the address's own scheme.
TEST(SurtKey, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"http://www.Example.com/", "com,example)/"},
      {"http://example.com", "com,example)/"},
      {"https://docs.python.org:443/3/index.html", "org,python,docs)/3/index.html"},
      {"http://example.com:80/A/B.html", "com,example)/a/b.html"},
      {"http://example.com:8080/a", "com,example:8080)/a"},
      {"https://example.com:80/a", "com,example:80)/a"},
      {"http://example.com/a?b=2&a=1", "com,example)/a?a=1&b=2"},
      {"http://example.com?x=1", "com,example)/?x=1"},
      {"http://example.com/a#part", "com,example)/a"},
      {"http://127.0.0.1:8123/x.html", "127.0.0.1:8123)/x.html"},
      {"http://user@sub.example.co.uk/", "uk,co,example,sub)/"},
  };
  for (const auto& [address, key] : rows) EXPECT_EQ(surt_key(address), key) << address;
}

TEST(WarcTexts, DatesAndJson) {
  EXPECT_EQ(warc_date(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(warc_date(1798243200), "2026-12-26T00:00:00Z");
  // 3661 seconds are one hour, one minute and one second, so each time field reads 01 and a
  // swapped or unpadded field would show.
  EXPECT_EQ(index_stamp(1798243200 + 3661), "20261226010101");
  EXPECT_EQ(json_quoted("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

// One record of an archive read back: its head fields and its block.
struct read_record {
  std::map<std::string, std::string> fields;
  std::string block;
  long long offset = 0;
  long long length = 0;
};

// The gzip members of an archive, each inflated on its own and split into
// head and block; a member that does not hold exactly one record fails.
std::vector<read_record> read_archive(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  std::vector<read_record> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    z_stream z{};
    // 31 is zlib's largest window, 15, plus 16 to expect a gzip header and trailer.
    EXPECT_EQ(inflateInit2(&z, 31), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(bytes.size() - at);
    std::string text;
    int r = Z_OK;
    // inflate returns Z_STREAM_END at the end of one member and leaves the following bytes unread,
    // which keeps members apart. A torn member runs out of input and ends the loop with another
    // code.
    while (r == Z_OK) {
      char out[65536];
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      r = inflate(&z, Z_NO_FLUSH);
      text.append(out, sizeof out - z.avail_out);
    }
    EXPECT_EQ(r, Z_STREAM_END) << "member at " << at;
    // What zlib did not consume belongs to later members, so the difference is the exact size of
    // this one, the value the index must give as length.
    const std::size_t used = bytes.size() - at - z.avail_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) break;
    read_record rec;
    rec.offset = static_cast<long long>(at);
    rec.length = static_cast<long long>(used);
    at += used;
    const std::size_t head_end = text.find("\r\n\r\n");
    EXPECT_NE(head_end, std::string::npos);
    std::size_t line = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(0, line), "WARC/1.1\r\n");
    // The last field's line break is the start of the blank-line sequence, so end equals head_end
    // there and the next line value, head_end + 2, stops the loop.
    while (line < head_end) {
      const std::size_t end = text.find("\r\n", line);
      const std::string field = text.substr(line, end - line);
      const std::size_t colon = field.find(": ");
      rec.fields[field.substr(0, colon)] = field.substr(colon + 2);
      line = end + 2;
    }
    // A missing Content-Length reads as an empty string here, and stoul then throws, which fails
    // the test.
    const std::size_t length = std::stoul(rec.fields["Content-Length"]);
    rec.block = text.substr(head_end + 4, length);
    // Adds up the whole member: head, 4 bytes of blank line, block, and the 4 bytes that close a
    // record. Anything left over would mean a second record or a wrong length.
    EXPECT_EQ(text.size(), head_end + 4 + length + 4) << "one record per member";
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    records.push_back(std::move(rec));
  }
  return records;
}

// The moment is 2026-12-26T00:00:00Z, which the tests expect as 20261226000000 in the index.
std::time_t fixed_clock(std::time_t*) { return 1798243200; }

// Gives each test a directory of its own and the paths that the writer derives from the name arch
// in it.
class WarcWriterTest : public testing::temp_dir_test {
 protected:
  WarcWriterTest() : temp_dir_test("warc") {}
  const std::filesystem::path& path() const { return dir_; }
  std::string name() const { return (path() / "arch").string(); }
  std::filesystem::path archive() const { return path() / "arch.warc.gz"; }
  std::filesystem::path index() const { return path() / "arch.cdxj"; }

  void open(warc_writer& w, bool cdx = true) {
    // The clock has to be set before open, because open already writes the dated warcinfo record.
    w.wall_clock = fixed_clock;
    std::string reason;
    ASSERT_TRUE(w.open(name(), cdx, "Corvane/test", "corvane -O x --warc-file=arch", reason))
        << reason;
  }

  // One exchange: the request, then the response in pieces of piece bytes.
  static void exchange(warc_writer& w, const std::string& address, const std::string& request,
                       const std::string& response, std::size_t piece, bool keep = true) {
    // Plays the part of a transfer slot: begin, then the request, then the response as it arrives,
    // then settle. piece must not be 0, or the loop below would not advance.
    warc_capture c;
    c.begin(&w, address);
    c.sent(request.data(), request.size());
    for (std::size_t at = 0; at < response.size(); at += piece) {
      c.received(response.data() + at, std::min(piece, response.size() - at));
    }
    c.settle(keep);
  }
};

// Bare line feeds instead of CRLF: the request record must hold these bytes as sent, not a tidied
// form.
const std::string get_request = "GET /a.html HTTP/1.0\nHost: h\nAccept: */*\n\n";

// With pieces of 1 and 3 bytes the head, the chunk sizes and the chunk ends are split between
// calls, and the records must come out the same as with one call. The block keeps the chunk
// framing, while the payload digest covers only the decoded text, Hello, world.
TEST_F(WarcWriterTest, RecordsHoldTheWireBytesWithTheirDigests) {
  const std::string chunked_head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunked = chunked_head + "5\r\nHello\r\n7;ext=1\r\n, world\r\n0\r\n\r\n";
  const std::string document = "Hello, world";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, chunked.size()}) {
    // open appends to an archive that exists, so without this the records of the previous piece
    // size would be counted as well.
    std::filesystem::remove(archive());
    std::filesystem::remove(index());
    {
      // The inner scope ends the writer before anything is read, since its destructor is what
      // sorts the index.
      warc_writer w;
      open(w);
      // What follows the last chunk on the connection is no part of the answer.
      exchange(w, "http://h/a.html", get_request, chunked + "HTTP/1.1 200 OK\r\n", piece);
    }
    const std::vector<read_record> records = read_archive(archive());
    ASSERT_EQ(records.size(), 3u) << piece;
    const read_record& info = records[0];
    EXPECT_EQ(info.fields.at("WARC-Type"), "warcinfo");
    EXPECT_NE(info.block.find("command-line: corvane -O x --warc-file=arch\r\n"),
              std::string::npos);
    EXPECT_EQ(info.fields.at("WARC-Block-Digest"), sha1_by_program(path(), info.block));

    const read_record& request = records[1];
    const read_record& response = records[2];
    EXPECT_EQ(request.fields.at("WARC-Type"), "request");
    EXPECT_EQ(request.block, get_request);
    EXPECT_EQ(request.fields.at("Content-Type"), "application/http;msgtype=request");
    EXPECT_EQ(request.fields.at("WARC-Block-Digest"), sha1_by_program(path(), get_request));
    EXPECT_EQ(request.fields.at("WARC-Target-URI"), "http://h/a.html");
    EXPECT_EQ(request.fields.at("WARC-Date"), "2026-12-26T00:00:00Z");

    EXPECT_EQ(response.fields.at("WARC-Type"), "response");
    EXPECT_EQ(response.block, chunked) << piece;
    EXPECT_EQ(response.fields.at("Content-Type"), "application/http;msgtype=response");
    EXPECT_EQ(response.fields.at("WARC-Block-Digest"), sha1_by_program(path(), chunked));
    EXPECT_EQ(response.fields.at("WARC-Payload-Digest"), sha1_by_program(path(), document));
    // The two records name each other, although the request stands first in the file, so both
    // identifiers must be chosen before the first of the pair is written.
    EXPECT_EQ(request.fields.at("WARC-Concurrent-To"), response.fields.at("WARC-Record-ID"));
    EXPECT_EQ(response.fields.at("WARC-Concurrent-To"), request.fields.at("WARC-Record-ID"));
    const std::set<std::string> ids = {info.fields.at("WARC-Record-ID"),
                                       request.fields.at("WARC-Record-ID"),
                                       response.fields.at("WARC-Record-ID")};
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_TRUE(response.fields.at("WARC-Record-ID").starts_with("<urn:uuid:"));

    const std::string line = read_file(index());
    // The index gives the digest without its sha1: prefix, which is 5 characters long.
    const std::string digest = response.fields.at("WARC-Payload-Digest").substr(5);
    // Offset and length are those measured while reading the archive back, so a match shows that
    // the line leads to the response's own member. The file name comes without its directory,
    // although open was given a full path.
    EXPECT_EQ(line,
              "h)/a.html 20261226000000 {\"url\": \"http://h/a.html\", \"mime\": "
              "\"text/html\", \"status\": \"200\", \"digest\": \"" +
                  digest + "\", \"length\": \"" + std::to_string(response.length) +
                  "\", \"offset\": \"" + std::to_string(response.offset) +
                  "\", \"filename\": \"arch.warc.gz\"}\n");
  }
}

TEST_F(WarcWriterTest, AnswerShapes) {
  // 3 MiB and 17 bytes, well past the memory limit, so most of the body has to come back out of
  // the temporary file, and the odd end shows whether the tail is kept.
  const std::string large_body(3 * spool_memory_bytes + 17, 'x');
  struct row {
    const char* what;
    std::string request;
    std::string received;
    std::string record;   // the response block kept
    std::string payload;  // what the payload digest covers
    const char* type;
  };
  const std::string ok_head = "HTTP/1.0 200 OK\nContent-Length: 4\n\n";
  const std::vector<row> rows = {
      {"bytes past the length are dropped", get_request, ok_head + "bodyEXTRA", ok_head + "body",
       "body", "response"},
      {"an interim answer is left out", get_request,
       "HTTP/1.1 100 Continue\r\n\r\n" + ok_head + "body", ok_head + "body", "body", "response"},
      {"a HEAD answer has no body", "HEAD /a.html HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n", "", "response"},
      {"a close ends an answer without a length", get_request, "HTTP/1.0 200 OK\n\nall of it",
       "HTTP/1.0 200 OK\n\nall of it", "all of it", "response"},
      {"a large body goes through the spool file", get_request,
       "HTTP/1.0 200 OK\r\n\r\n" + large_body, "HTTP/1.0 200 OK\r\n\r\n" + large_body, large_body,
       "response"},
      {"not modified", get_request, "HTTP/1.0 304 Not Modified\r\nDate: x\r\n\r\n",
       "HTTP/1.0 304 Not Modified\r\nDate: x\r\n\r\n", "", "revisit"},
  };
  for (const row& r : rows) {
    std::filesystem::remove(archive());
    {
      warc_writer w;
      open(w, false);
      // The short answers arrive in one call, so head, body and surplus must be told apart inside
      // a single buffer. The large one takes 49 calls; the first 16 fill exactly 1 MiB and the
      // 17th goes past the limit.
      exchange(w, "http://h/a.html", r.request, r.received, 65536);
      EXPECT_EQ(w.failure(), "") << r.what;
    }
    const std::vector<read_record> records = read_archive(archive());
    ASSERT_EQ(records.size(), 3u) << r.what;
    const read_record& response = records[2];
    EXPECT_EQ(response.fields.at("WARC-Type"), r.type) << r.what;
    // Compared as a plain truth value, so that a mismatch in the large row does not print
    // megabytes of text.
    EXPECT_TRUE(response.block == r.record) << r.what;
    EXPECT_EQ(response.fields.at("WARC-Block-Digest"), sha1_by_program(path(), r.record)) << r.what;
    // A revisit refers to an earlier answer instead of holding a body, so its profile and target
    // are checked in place of a payload digest.
    if (std::string_view(r.type) == "revisit") {
      EXPECT_EQ(response.fields.at("WARC-Profile"),
                "http://netpreserve.org/warc/1.1/revisit/server-not-modified");
      EXPECT_EQ(response.fields.at("WARC-Refers-To-Target-URI"), "http://h/a.html");
    } else {
      EXPECT_EQ(response.fields.at("WARC-Payload-Digest"), sha1_by_program(path(), r.payload))
          << r.what;
    }
  }
  // Nothing of the spool file stays beside the archive.
  for (const auto& entry : std::filesystem::directory_iterator(path())) {
    EXPECT_TRUE(entry.path().filename() == "arch.warc.gz" ||
                entry.path().filename() == "digest-input")
        << entry.path();
  }
}

// Each exchange lacks one thing: the first is not wanted by its caller, the second ends inside the
// response head, and the third has no request bytes. Only the warcinfo record may remain, and the
// index stays empty.
TEST_F(WarcWriterTest, ExchangesNotKeptOrWithoutAnAnswerWriteNothing) {
  {
    warc_writer w;
    open(w);
    exchange(w, "http://h/a", get_request, "HTTP/1.0 200 OK\r\n\r\nbody", 10, false);
    exchange(w, "http://h/b", get_request, "HTTP/1.0 200 OK\r\nContent-", 10);
    exchange(w, "http://h/c", "", "HTTP/1.0 200 OK\r\n\r\n", 10);
  }
  EXPECT_EQ(read_archive(archive()).size(), 1u);
  EXPECT_EQ(read_file(index()), "");
}

TEST_F(WarcWriterTest, ATornLastMemberIsCutOffWhenTheArchiveOpensAgain) {
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
  {
    warc_writer w;
    open(w);
    exchange(w, "http://h/1", get_request, answer, 100);
    exchange(w, "http://h/2", get_request, answer, 100);
  }
  const std::string whole = read_file(archive());
  const std::string lines = read_file(index());
  const std::vector<read_record> before = read_archive(archive());
  // One warcinfo record and two pairs: index 3 is the second request and index 4 its answer, the
  // record that the cuts below aim at.
  ASSERT_EQ(before.size(), 5u);
  // A run killed inside the last record (half of its member), or between
  // the request and its answer, with an index line half written after the
  // line of a record that is gone.  The request whose answer is missing
  // goes too.
  const struct {
    const char* name;
    long long cut;
  } kills[] = {
      {"inside the answer", before[4].offset + before[4].length / 2},
      {"before the answer", before[4].offset},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.name);
    // Both cuts leave the second request whole but without its answer, so both must lead to the
    // same archive after the next open.
    write_file(archive(), whole.substr(0, static_cast<std::size_t>(kill.cut)));
    // The index gets back its line for the second exchange, which now points past the end of the
    // archive, and a last line without a line feed; opening must drop both.
    write_file(index(), lines + "h)/3 2026 {\"url\": \"http://h/3\", \"off");
    {
      warc_writer w;
      open(w);
      exchange(w, "http://h/3", get_request, answer, 100);
    }
    const std::vector<read_record> after = read_archive(archive());
    // Three old records survive (warcinfo, first request, first answer), and the new run adds its
    // own warcinfo and one pair.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[2].fields.at("WARC-Type"), "response");
    EXPECT_EQ(after[3].fields.at("WARC-Type"), "warcinfo");
    EXPECT_EQ(after[5].fields.at("WARC-Target-URI"), "http://h/3");
    // The new run starts exactly where the unanswered request began, which shows that the request
    // was cut off and no gap was left.
    EXPECT_EQ(after[3].offset, before[3].offset);
    // The index keeps the first record's line, loses the cut one's and
    // gains the new one's, sorted by key.
    const std::string now = read_file(index());
    EXPECT_NE(now.find("h)/1 "), std::string::npos);
    EXPECT_EQ(now.find("h)/2 "), std::string::npos);
    EXPECT_NE(now.find("h)/3 "), std::string::npos);
    EXPECT_LT(now.find("h)/1 "), now.find("h)/3 "));
    EXPECT_EQ(now.back(), '\n');
    EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 2);
  }
}

// The same writer is tried three times, so a refused open must also leave it fit for another
// attempt. The reason has to name the file and carry the system's message.
TEST_F(WarcWriterTest, AnArchiveThatCannotBeWrittenIsRefusedWithItsReason) {
  warc_writer w;
  std::string reason;
  EXPECT_FALSE(w.open((path() / "missing" / "arch").string(), true, "s", "c", reason));
  EXPECT_FALSE(w.is_open());
  EXPECT_NE(reason.find("missing/arch.warc.gz"), std::string::npos) << reason;
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
  // A file of the archive's name that holds something else is left whole.
  write_file(archive(), "some text of the user's");
  EXPECT_FALSE(w.open(name(), false, "s", "c", reason));
  EXPECT_NE(reason.find("not a web archive"), std::string::npos) << reason;
  EXPECT_EQ(read_file(archive()), "some text of the user's");
  std::filesystem::remove(archive());
  // A symbolic link in the archive's place is not followed.
  std::filesystem::create_symlink(path() / "elsewhere", archive());
  // The link points at a file that does not exist, so following it would create elsewhere; its
  // absence afterwards shows that the open stopped at the link.
  EXPECT_FALSE(w.open(name(), false, "s", "c", reason));
  EXPECT_FALSE(std::filesystem::exists(path() / "elsewhere"));
}

}  // namespace
}  // namespace corvane
