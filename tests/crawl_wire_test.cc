// Whole crawls over the HTTP/1.1 exchange: kept connections (always for
// https, for http with keep_alive), chunked and compressed bodies
// decoded before the pages are scanned and saved, the cache of an https
// crawl continued and updated with conditional requests, and a broken
// compressed page that ends its own link only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "tests/support/compressed.h"
#include "tests/support/crawl_fixture.h"
#include "tests/support/tls_fixture.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Splits a body into the chunked transfer coding. A body of 200 bytes with a piece of 97 gives
// chunks headed 61, 61 and 6, as the sizes are hexadecimal. An empty body gives the closing zero
// chunk alone. The piece must be above zero, or the loop would never advance.
std::string chunked(const std::string& body, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string part = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// An HTTP/1.1 answer whose connection stays open for the next request.
fixture_reply kept(const std::string& headers, const std::string& body, int status = 200,
                   const std::string& reason = "OK") {
  // Each header line passed in must end with its own CRLF; the one added here is the blank line
  // before the body. As the connection stays open, the headers must also tell where a body ends,
  // by length or by chunks, since no close will mark it.
  fixture_reply r;
  r.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers + "\r\n" + body;
  r.keep_open = true;
  return r;
}

fixture_reply kept_by_length(const std::string& body, const std::string& type = "text/html",
                             const std::string& more_headers = "") {
  // The length is that of the bytes sent, so a compressed body is passed in already compressed and
  // counted in that form.
  return kept("Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n" + more_headers,
              body);
}

fixture_reply kept_chunked(const std::string& body, const std::string& type,
                           const std::string& more_headers = "", std::size_t piece = 97) {
  // Chunking comes last, around a body that is already compressed if it is to be, as HTTP applies
  // the transfer coding over the content coding.
  return kept("Content-Type: " + type + "\r\nTransfer-Encoding: chunked\r\n" + more_headers,
              chunked(body, piece));
}

fixture_reply kept_not_found() { return kept_by_length("<html>not found</html>"); }

// Bytes that differ from page to page and do not compress to nothing.
std::string filler(int seed, std::size_t size) {
  std::string out;
  // The unsigned arithmetic wraps by definition, so one seed gives the same text on every run. The
  // text holds only lowercase letters and blanks, so it can never look like a tag or a link to the
  // page scanner.
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>('a' + (x >> 16) % 26);
    // A blank may follow the last letter, so the result can be one byte longer than size. Tests
    // that need the exact length take it from the string.
    if ((x >> 8) % 9 == 0) out += ' ';
  }
  return out;
}

// Every regular file below dir and its bytes.
std::map<std::string, std::string> tree_of(const fs::path& dir) {
  // Names are relative to dir, so the trees of two mirrors in different places can be compared
  // directly. A directory that does not exist gives an empty map.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).string()] = read_file(e.path());
  return out;
}

// The names come out in the map's sorted order, so two lists are equal exactly when the trees hold
// the same files.
std::vector<std::string> names_of(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : tree) out.push_back(name);
  return out;
}

time_t mtime_of(const fs::path& p) {
  struct stat st{};
  // A missing file gives 0, which differs from the old date the tests set, so a lost file fails
  // the comparison too.
  return ::stat(p.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The lines of text that contain part.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    // A last line without a newline still counts. Lines keep their carriage return, as only the
    // newline is cut off.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    if (line.find(part) != std::string::npos) out.push_back(line);
    from = end + 1;
  }
  return out;
}

// Adds to the crawl fixture what the https tests need, and lets one test run several crawls. The
// servers are not reset between crawls, so tests note the request and connection counts after the
// first crawl and subtract them later.
class CrawlWire : public Crawl {
 protected:
  void SetUp() override {
    Crawl::SetUp();
    // A failed ASSERT in SetUp keeps the test body from running, so no https crawl starts without
    // its certificates.
    ASSERT_TRUE(tls_fixture().ok);
    ASSERT_TRUE(copy_text(options.ca_certificate, tls_fixture().ca_file.string()));
  }
  // Later crawls of a test write a mirror, logs and cache of their own.
  void use_fresh_mirror(const std::string& name) {
    // The member and the option must change together: the crawl writes to the option's path, while
    // the tests read the tree back through mirror_.
    mirror_ = dir_.string() + "/" + name + "/mirror/";
    copy_into(options.mirror_path, mirror_);
    copy_into(options.log_path, dir_.string() + "/" + name + "/log/");
  }
  // Runs the crawl with the log streams emptied first, so that log and
  // err hold this crawl's lines only.
  int run_again(const std::string& url_list) {
    fresh_logs();
    return run(url_list);
  }
};

// A site of pages that link on to each other and to pictures, every
// answer HTTP/1.1 by length on a kept connection.
int serve_linked_site(fixture_server& server) {
  // The start page links all 16 pages, and each page links the one five further on, so most pages
  // are met more than once. The six pictures are shared too: pic0 is on p0, p6 and p12. The result
  // is the number of distinct documents, 1 + 16 + 6 = 23.
  const int pages = 16;
  std::string index = "<html><body>";
  for (int i = 0; i < pages; ++i) index += "<a href=\"p" + std::to_string(i) + ".html\">p</a>\n";
  server.serve("/index.html", kept_by_length(index + "</body></html>"));
  for (int i = 0; i < pages; ++i) {
    // The modulo closes the ring: p13 links to p2, as 18 % 16 is 2.
    const std::string next = "p" + std::to_string((i + 5) % pages) + ".html";
    const std::string pic = "pic" + std::to_string(i % 6) + ".png";
    server.serve("/p" + std::to_string(i) + ".html",
                 kept_by_length("<html><body><p>" + filler(i, 3000) + "</p><a href=\"" + next +
                                "\">n</a><img src=\"" + pic + "\"></body></html>"));
  }
  // Seeds from 100 up keep the pictures' bytes apart from those of the pages, so a body saved
  // under the wrong name shows up.
  for (int i = 0; i < 6; ++i)
    server.serve("/pic" + std::to_string(i) + ".png", kept_by_length(filler(100 + i, 5000), "image/png"));
  server.set_default(kept_not_found());
  return 1 + pages + 6;
}

TEST_F(CrawlWire, KeepAliveGivesTheSameTreeOverAFewConnections) {
  const int documents = serve_linked_site(server);
  // This is also the upper limit for the kept connections checked at the end.
  options.sockets = 4;
  use_fresh_mirror("plain");
  ASSERT_EQ(run_again(start("/index.html")), 1) << err;
  const auto plain = tree_of(mirror_);
  const std::size_t plain_requests = server.requests().size();
  const int plain_connections = server.connection_count();
  // At least, not exactly: the crawl may ask for more than the 23 documents. The check makes sure
  // that the whole site was crawled before the two ways are compared.
  ASSERT_GE(plain_requests, static_cast<std::size_t>(documents));
  // Without keep-alive every request has its own connection.
  EXPECT_EQ(plain_connections, static_cast<int>(plain_requests));

  options.keep_alive = true;
  use_fresh_mirror("kept");
  ASSERT_EQ(run_again(start("/index.html")), 1) << err;
  const auto with_keep_alive = tree_of(mirror_);
  // Names are compared first, so that a missing or extra file is listed by name; the maps are then
  // compared whole for their bytes.
  EXPECT_EQ(names_of(with_keep_alive), names_of(plain));
  EXPECT_TRUE(with_keep_alive == plain) << "the same names, other bytes";
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  // The server counts on from the first crawl, so that crawl's figures are taken off.
  const std::size_t kept_requests = server.requests().size() - plain_requests;
  const int kept_connections = server.connection_count() - plain_connections;
  EXPECT_EQ(kept_requests, plain_requests);
  EXPECT_GE(kept_connections, 1);
  // With the same 23 or more requests as before, staying within four connections is only possible
  // if they are reused.
  EXPECT_LE(kept_connections, options.sockets) << kept_requests << " requests";
  // The requests on kept connections are HTTP/1.1.
  const std::vector<std::string> all = server.requests();
  for (std::size_t i = plain_requests; i < all.size(); ++i)
    EXPECT_NE(all[i].find(" HTTP/1.1\r\n"), std::string::npos) << all[i];
}

TEST_F(CrawlWire, HttpsPagesInChunksAndGzipAreScannedDecodedAndSavedDecoded) {
  // The site lives on its own https server. The fixture's plain server stays idle, and a check
  // below makes sure that no request strayed to it.
  fixture_server secure(tls_fixture().good);
  // index (gzip by length) -> chunked.html (chunked, plain) and
  // packed.html (gzip in chunks) -> deep.html (deflate until close) and
  // data.bin (gzip by length).  Every link is only visible once its page
  // is decoded.
  const std::string index = "<html><body>" + filler(1, 20000) +
                            "<a href=\"chunked.html\">c</a><a href=\"packed.html\">p</a></body></html>";
  const std::string chunked_page = "<html>" + filler(2, 9000) + "<a href=\"deep.html\">d</a></html>";
  const std::string packed_page = "<html>" + filler(3, 40000) + "<img src=\"data.bin\"></html>";
  const std::string deep_page = "<html><p>deepest " + filler(4, 5000) + "</p></html>";
  const std::string data = filler(5, 70000);
  const std::string gz_index = compressed(index, gzip_window);
  const std::string gz_data = compressed(data, gzip_window);
  // Guards against a compression helper that gave nothing back or did not shrink the page, which
  // would leave the decoding untested.
  ASSERT_FALSE(gz_index.empty());
  ASSERT_LT(gz_index.size(), index.size());
  secure.serve("/index.html", kept_by_length(gz_index, "text/html", "Content-Encoding: gzip\r\n"));
  secure.serve("/chunked.html", kept_chunked(chunked_page, "text/html"));
  // Compressed first, then cut into chunks of 1000 bytes, so the gzip stream runs across chunk
  // borders and must be joined before or while it is decoded.
  secure.serve("/packed.html", kept_chunked(compressed(packed_page, gzip_window), "text/html",
                                            "Content-Encoding: gzip\r\n", 1000));
  // Built by hand because it has neither a length nor chunks: the body ends when the connection
  // closes. HTTP's deflate coding is the zlib format, hence zlib_window.
  fixture_reply deep;
  deep.bytes = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: deflate\r\n"
               "Connection: close\r\n\r\n" +
               compressed(deep_page, zlib_window);
  secure.serve("/deep.html", deep);
  secure.serve("/data.bin", kept_by_length(gz_data, "application/octet-stream",
                                           "Content-Encoding: gzip\r\n"));
  secure.set_default(kept_not_found());
  options.compression = true;
  ASSERT_EQ(run("https://" + secure.host() + "/index.html"), 1) << err;

  for (const char* path : {"/index.html", "/chunked.html", "/packed.html", "/deep.html", "/data.bin"})
    EXPECT_EQ(secure.request_count(path), 1) << path;
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(read_file(saved("data.bin")), data);
  // Pages are saved as their decoded text (with their links rewritten
  // where needed, and the comment naming their address).
  const struct {
    const char* name;
    const std::string& text;
    // For the first three pages this ends inside the filler, before the first link, where
    // rewriting may begin. The deepest page has no links, so all of it up to the 7 characters of
    // its closing html tag must be unchanged.
    std::size_t keep;  // the leading bytes saved unchanged
  } pages[] = {{"index.html", index, 20000},
               {"chunked.html", chunked_page, 9000},
               {"packed.html", packed_page, 40000},
               {"deep.html", deep_page, deep_page.size() - 7}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    const std::string saved_page = read_file(saved(p.name));
    EXPECT_EQ(saved_page.substr(0, p.keep), p.text.substr(0, p.keep));
    EXPECT_NE(saved_page.find("<!-- Mirrored from https://" + secure.host() + " by "),
              std::string::npos)
        << saved_page.substr(saved_page.size() > 300 ? saved_page.size() - 300 : 0);
  }
  // Every request, on kept connections, asks for both encodings.
  const std::vector<std::string> requests = secure.requests();
  // Without this an empty list would let the loop below pass with nothing checked.
  ASSERT_FALSE(requests.empty());
  for (const std::string& r : requests) {
    EXPECT_NE(r.find(" HTTP/1.1\r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos) << r;
  }
  // Fewer connections than requests means that some were reused, even though the answer for
  // deep.html closes its own.
  EXPECT_LT(secure.connection_count(), static_cast<int>(requests.size()));
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
}

// A small https site: index.html links a.html and a picture, with dates.
void serve_dated_site(fixture_server& secure) {
  const std::string dated = "Last-Modified: Mon, 21 Dec 1998 14:05:09 GMT\r\n";
  // Chunks of 9 bytes cut through the markup: the first is the html tag and the start of the link,
  // the second ends in the middle of the name a.html. The link is found only if the chunks are
  // joined before scanning.
  secure.serve("/index.html",
               kept_chunked("<html><a href=\"a.html\">a</a><img src=\"p.gif\"></html>", "text/html", dated, 9));
  secure.serve("/a.html", kept_by_length("<html>page a</html>", "text/html", dated));
  secure.serve("/p.gif", kept_by_length("GIF89a picture bytes", "image/gif", dated));
  secure.set_default(kept_not_found());
}

TEST_F(CrawlWire, HttpsUpdateAsksWithDatesAndTakesNotModifiedFromTheCache) {
  fixture_server secure(tls_fixture().good);
  serve_dated_site(secure);
  options.cache_mode = cache_use::update;
  const std::string address = "https://" + secure.host() + "/index.html";
  ASSERT_EQ(run(address), 1) << err;
  const fs::path index = saved("index.html");
  const fs::path a = saved("a.html");
  ASSERT_FALSE(index.empty());
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(saved("p.gif").empty());
  // The saved bytes are kept because the second crawl gets no bodies at all, and the files must
  // still hold exactly this.
  const std::string index_bytes = read_file(index);
  const std::string a_bytes = read_file(a);
  // An old date makes a rewrite visible even when the bytes written are the same.
  const struct utimbuf old_times{1000000000, 1000000000};
  ASSERT_EQ(::utime(index.c_str(), &old_times), 0);
  ASSERT_EQ(::utime(a.c_str(), &old_times), 0);
  // The picture's file is lost: the 304 brings the stored bytes back.
  fs::remove(saved("p.gif"));
  // Requests from this index on belong to the update crawl.
  const std::size_t first_requests = secure.requests().size();

  // Now the server has nothing new: 304, no body, the connection kept.
  for (const char* path : {"/index.html", "/a.html", "/p.gif"})
    secure.serve(path, kept("", "", 304, "Not Modified"));
  ASSERT_EQ(run_again(address), 1) << err;
  const std::vector<std::string> all = secure.requests();
  ASSERT_GT(all.size(), first_requests);
  std::vector<std::string> asked;
  for (std::size_t i = first_requests; i < all.size(); ++i) {
    const std::string& r = all[i];
    // Takes what lies between the first two blanks of the request line. In "GET /a.html HTTP/1.1"
    // they are at 3 and 11, so 7 characters from position 4 give /a.html.
    const std::string target = r.substr(r.find(' ') + 1, r.find(' ', r.find(' ') + 1) - r.find(' ') - 1);
    // The default answer served for robots.txt carries no date, so it is kept out of the check for
    // a conditional request.
    if (target == "/robots.txt") continue;
    asked.push_back(target);
    EXPECT_NE(r.find("\r\nIf-Modified-Since: "), std::string::npos) << r;
  }
  // With several sockets the order of the requests is not fixed. Sorting removes that, while a
  // page asked for twice would still show.
  std::sort(asked.begin(), asked.end());
  // a.html and p.gif are only reached through the cached copy of the
  // index, whose 304 carries no page.
  EXPECT_EQ(asked, (std::vector<std::string>{"/a.html", "/index.html", "/p.gif"}));
  EXPECT_EQ(read_file(index), index_bytes);
  EXPECT_EQ(read_file(a), a_bytes);
  EXPECT_EQ(mtime_of(index), 1000000000);
  EXPECT_EQ(mtime_of(a), 1000000000);
  EXPECT_EQ(read_file(saved("p.gif")), "GIF89a picture bytes");
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
}

TEST_F(CrawlWire, HttpsContinueTakesEverythingFromTheCache) {
  fixture_server secure(tls_fixture().good);
  serve_dated_site(secure);
  options.cache_mode = cache_use::continue_mirror;
  const std::string address = "https://" + secure.host() + "/index.html";
  ASSERT_EQ(run(address), 1) << err;
  // Taken before the picture is removed, so the comparison after the second crawl also demands
  // that the picture is back.
  const auto first = tree_of(mirror_);
  ASSERT_FALSE(saved("p.gif").empty());
  fs::remove(saved("p.gif"));
  const std::size_t first_requests = secure.requests().size();
  const int first_connections = secure.connection_count();
  ASSERT_EQ(run_again(address), 1) << err;
  // No new request and no new connection: a continued crawl does not even ask whether the pages
  // have changed, unlike an update.
  EXPECT_EQ(secure.requests().size(), first_requests);
  EXPECT_EQ(secure.connection_count(), first_connections);
  EXPECT_TRUE(tree_of(mirror_) == first) << "the second run's tree differs";
  EXPECT_EQ(read_file(saved("p.gif")), "GIF89a picture bytes");
}

TEST_F(CrawlWire, BrokenGzipPageEndsItsLinkOnly) {
  // The link stands at the very end, behind the damaged spot, so a request for hidden.html would
  // mean that the broken page was scanned after all.
  const std::string bad_text = "<html>" + filler(7, 8000) + "<a href=\"hidden.html\">h</a></html>";
  std::string corrupt = compressed(bad_text, gzip_window);
  // Keeps the middle byte well clear of the 10-byte gzip header, so that the damage hits the
  // compressed data.
  ASSERT_GT(corrupt.size(), 100u);
  // XOR with a nonzero value is sure to change the byte and leaves the length alone. The
  // Content-Length still matches, so only the decoding can fail.
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string page = "<html><a href=\"good.html\">g</a><a href=\"bad.html\">b</a>"
                           "<img src=\"pic.png\"></html>";
  const std::string good = "<html>good page</html>";
  const std::string pic = filler(8, 4000);
  const struct {
    const char* name;
    bool tls;
    bool keep_alive;
  } rows[] = {{"http", false, false}, {"http kept", false, true}, {"https", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // New servers for each row start their counts at zero, so the request counts below belong to
    // one crawl.
    fixture_server plain;
    fixture_server secure(tls_fixture().good);
    fixture_server& s = row.tls ? secure : plain;
    s.serve("/index.html", kept_by_length(compressed(page, gzip_window), "text/html",
                                          "Content-Encoding: gzip\r\n"));
    s.serve("/good.html", kept_chunked(compressed(good, gzip_window), "text/html",
                                       "Content-Encoding: gzip\r\n", 5));
    s.serve("/bad.html", kept_by_length(corrupt, "text/html", "Content-Encoding: gzip\r\n"));
    s.serve("/pic.png", kept_by_length(compressed(pic, gzip_window), "image/png",
                                       "Content-Encoding: gzip\r\n"));
    s.set_default(kept_not_found());
    options.compression = true;
    options.keep_alive = row.keep_alive;
    // With no retries the broken page must be requested exactly once.
    options.retries = 0;
    use_fresh_mirror(row.name);
    // The http rows use the bare host and the https row its scheme. The same string serves as the
    // start address and as the text expected in the error lines, which name addresses in that
    // form.
    const std::string host = (row.tls ? "https://" : "") + s.host();
    ASSERT_EQ(run_again(host + "/index.html"), 1) << err;

    // The error line of the link, beside the line of the answer itself.
    const std::vector<std::string> named = lines_with(err, " in link " + host + "/bad.html");
    ASSERT_EQ(named.size(), 1u) << err;
    EXPECT_NE(named[0].find("(Corrupt compressed body)"), std::string::npos) << named[0];
    EXPECT_NE(named[0].find("(from " + host + "/index.html)"), std::string::npos) << named[0];
    // The two lines both concern bad.html; a third would mean that the damage had reached another
    // link.
    EXPECT_EQ(lines_with(err, "Error").size(), 2u) << err;
    EXPECT_EQ(s.request_count("/bad.html"), 1);
    EXPECT_EQ(saved("bad.html"), fs::path());
    EXPECT_EQ(s.request_count("/hidden.html"), 0);
    // The other page, the picture and the index are all complete, which shows that the crawl went
    // on past the broken body, on kept connections as well.
    EXPECT_NE(read_file(saved("good.html")).find("good page"), std::string::npos);
    EXPECT_EQ(read_file(saved("pic.png")), pic);
    EXPECT_NE(read_file(saved("index.html")).find("good.html"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane
