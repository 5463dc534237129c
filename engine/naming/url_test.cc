#include "engine/naming/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/text.h"

namespace corvane {
namespace {

TEST(SecureAddress, MarkerSiteAndWebAddress) {
  struct row {
    const char* address;
    const char* path;
    bool secure;
    const char* site;
    const char* web;
  };
  const row rows[] = {
      {"host", "/a.html", false, "host", "http://host/a.html"},
      {"host:8080", "x", false, "host:8080", "http://host:8080/x"},
      {"https://host", "/", true, "host", "https://host/"},
      {"https://host:8443", "/d/p?q", true, "host:8443", "https://host:8443/d/p?q"},
      // Host addresses are lower case, so the marker is too; a host that
      // merely begins with the letters is a plain host.
      {"HTTPS://host", "/", false, "HTTPS://host", "http://HTTPS://host/"},
      {"httpsd.example", "/", false, "httpsd.example", "http://httpsd.example/"},
  };
  for (const row& r : rows) {
    // The expectations below print only the values compared, so the trace is what ties a failure
    // to its row.
    SCOPED_TRACE(r.address);
    EXPECT_EQ(is_secure_address(r.address), r.secure);
    EXPECT_EQ(site_of(r.address), r.site);
    char out[url_text_size];
    // A fatal check, because out is not initialised here and the comparison after it needs a
    // finished string. A failure ends the whole test, so later rows are not tried.
    ASSERT_TRUE(web_address(r.address, r.path, out, sizeof out));
    EXPECT_STREQ(out, r.web);
  }
  // The old text is there to be overwritten: a refused call must leave an empty string, neither
  // the earlier contents nor an address cut at 15 characters.
  char small[16] = "untouched";
  EXPECT_FALSE(web_address("https://host", "/longer-than-room", small, sizeof small));
  EXPECT_STREQ(small, "");
  char exact[sizeof "http://h/x"];
  EXPECT_TRUE(web_address("h", "/x", exact, sizeof exact));
  EXPECT_FALSE(web_address("h", "/xy", exact, sizeof exact));
}

TEST(SplitUrl, Table) {
  // Rows with result -1 have null host and path because the outputs of a refused address are not
  // compared.
  struct row {
    const char* address;
    int result;
    const char* host;
    const char* path;
  };
  const row rows[] = {
      {"http://www.example.com/dir/page.html", 0, "www.example.com", "/dir/page.html"},
      {"HTTP://WWW.Example.COM/Dir/Page.HTML", 0, "www.example.com", "/Dir/Page.HTML"},
      {"http://host", 0, "host", "/"},
      {"http://host/", 0, "host", "/"},
      {"http://server:8080/x", 0, "server:8080", "/x"},
      {"http://Server:8080", 0, "server:8080", "/"},
      {"http://host/a?q=http://other/", 0, "host", "/a?q=http://other/"},
      {"server/dir/", 0, "server", "/dir/"},
      {"server", 0, "server", "/"},
      {"SERVER/Dir", 0, "server", "/Dir"},
      {"ftp://files.example.com/pub/x.tar", 0, "files.example.com", "/pub/x.tar"},
      {"file://C:\\Dir\\Sub\\page.html", 0, "$", "C:/Dir/Sub/page.html"},
      {"FILE:///home/User/x.gif", 0, "$", "/home/User/x.gif"},
      {"file://", 0, "$", "default-index.html"},
      {"mailto://someone@example.com", -1, nullptr, nullptr},
      {"MailTo://x", -1, nullptr, nullptr},
      {"news://news.example.com/group", -1, nullptr, nullptr},
      {"JavaScript://void", -1, nullptr, nullptr},
      // Without "://" the prefix tests do not apply: the address is a host,
      // and "x@y" is no port.
      {"mailto:x@y", -1, nullptr, nullptr},
      {"mailto/x@y", 0, "mailto", "/x@y"},
      {"http://$/etc/passwd", -1, nullptr, nullptr},
      {"$/etc/passwd", -1, nullptr, nullptr},
      {"http://$x:80/a", -1, nullptr, nullptr},
      {"", 0, "", "/"},
      {"https://H:443/p", 0, "https://h", "/p"},
      {"HTTPS://Host", 0, "https://host", "/"},
      {"https://h:8443/x", 0, "https://h:8443", "/x"},
      {"https://h:0443/x", 0, "https://h", "/x"},
      {"https://h:80/x", 0, "https://h:80", "/x"},
      {"https://h:4430/x", 0, "https://h:4430", "/x"},
      {"https://h:/x", 0, "https://h:", "/x"},
      {"https://$/etc/passwd", -1, nullptr, nullptr},
      // No server: the empty host of "http:///x", never the marker alone.
      {"https:///x", 0, "", "/x"},
      {"https://:443/x", 0, "", "/x"},
      {"http:///x", 0, "", "/x"},
      // The port of a plain address stays as written.
      {"http://h:443/x", 0, "h:443", "/x"},
      {"httpsx://h/x", 0, "h", "/x"},
      // Ports 1 to 65535 only: the 16 bits of a connection would wrap the
      // others onto another port.
      {"http://h:1/x", 0, "h:1", "/x"},
      {"http://h:65535/x", 0, "h:65535", "/x"},
      {"http://h:0065535/x", 0, "h:0065535", "/x"},
      {"http://h:65536/x", -1, nullptr, nullptr},
      {"http://h:65616/x", -1, nullptr, nullptr},
      {"http://h:131073", -1, nullptr, nullptr},
      {"http://h:99999999999999999999/x", -1, nullptr, nullptr},
      {"http://h:0/x", -1, nullptr, nullptr},
      {"http://h:000/x", -1, nullptr, nullptr},
      {"http://h:8x/x", -1, nullptr, nullptr},
      {"http://h:x/x", -1, nullptr, nullptr},
      {"http://h:-1/x", -1, nullptr, nullptr},
      {"http://h:+80/x", -1, nullptr, nullptr},
      {"http://h:1:2/x", -1, nullptr, nullptr},
      {"h:70000/x", -1, nullptr, nullptr},
      {"https://h:65979/x", -1, nullptr, nullptr},
      {"https://h:0/x", -1, nullptr, nullptr},
      // The path may hold colons of its own.
      {"http://h/a:99999", 0, "h", "/a:99999"},
      {"http://h:", 0, "h:", "/"},
  };
  for (const row& r : rows) {
    char host[url_text_size];
    char path[url_text_size];
    const int result = split_url(r.address, host, path);
    EXPECT_EQ(result, r.result) << "address '" << r.address << "'";
    // Both buffers start uninitialised, so they are read only after a success. The null test
    // covers a row that should have been refused but was not: the result check has already
    // reported it, and there is no text to compare with.
    if (result == 0 && r.host != nullptr) {
      EXPECT_STREQ(host, r.host) << "address '" << r.address << "'";
      EXPECT_STREQ(path, r.path) << "address '" << r.address << "'";
    }
  }
}

TEST(PortNumber, Table) {
  struct row {
    const char* text;
    int port;
  };
  // 0 is the answer for text that is no port, which works because 0 itself is not accepted as one.
  // Leading zeros are allowed, but a sign, a space or a trailing letter is not. The value 2^32 +
  // 80 would look like 80 if the digits were summed in 32 bits without a check.
  const row rows[] = {
      {"80", 80},    {"1", 1},      {"65535", 65535}, {"0000065535", 65535}, {"65536", 0},
      {"0", 0},      {"", 0},       {"8x", 0},        {" 80", 0},            {"-1", 0},
      {"4294967376", 0},  // 2^32 + 80
  };
  for (const row& r : rows) EXPECT_EQ(port_number(r.text), r.port) << "'" << r.text << "'";
  // No integer type holds 30000 nines, so the range must be decided while the digits are read and
  // not from a finished sum.
  EXPECT_EQ(port_number(std::string(30000, '9')), 0);
}

TEST(AddressPortInRange, Table) {
  struct row {
    const char* address;
    bool in_range;
  };
  const row rows[] = {
      {"http://h:8080/", true},      {"h:8080", true},          {"h", true},
      {"https://h:/x", true},        {"http://h/a:0", true},    {"file://C:/x", true},
      {"FILE://h:0/x", true},        {"http://h:70000/", false}, {"h:70000", false},
      {"127.0.0.1:65616/", false},   {"https://h:0/", false},   {"http://h:x/", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(address_port_in_range(r.address), r.in_range) << "'" << r.address << "'";
  }
}

TEST(SplitUrl, HostLengthLimit) {
  char host[url_text_size];
  char path[url_text_size];
  // Capital letters make the longest accepted host also show that lowering reaches its last
  // character.
  const std::string longest = "http://" + std::string(max_host_length, 'H') + "/p";
  ASSERT_EQ(split_url(longest.c_str(), host, path), 0);
  EXPECT_EQ(std::string(host), std::string(max_host_length, 'h'));
  EXPECT_STREQ(path, "/p");

  const std::string too_long = "http://" + std::string(max_host_length + 1, 'h') + "/p";
  EXPECT_EQ(split_url(too_long.c_str(), host, path), -1);
  // Without a path the whole rest is the host, so the same limit holds.
  const std::string bare = std::string(max_host_length + 1, 'h');
  EXPECT_EQ(split_url(bare.c_str(), host, path), -1);

  // The TLS marker is part of the host address and of its limit.
  const std::size_t room = max_host_length - secure_marker.size();
  // The default port is dropped, so its four characters do not count against the limit: the marker
  // and room letters together come to max_host_length. One more letter, even with no port written,
  // is refused below.
  const std::string secure = "https://" + std::string(room, 'h') + ":443/p";
  ASSERT_EQ(split_url(secure.c_str(), host, path), 0);
  EXPECT_EQ(std::string(host), "https://" + std::string(room, 'h'));
  const std::string secure_long = "https://" + std::string(room + 1, 'h') + "/p";
  EXPECT_EQ(split_url(secure_long.c_str(), host, path), -1);
}

TEST(SplitUrl, PathThatCannotFitIsRefused) {
  char host[url_text_size];
  char path[url_text_size];
  // The slash after the host belongs to the path, so the path is 1 + (url_text_size - 2)
  // characters and leaves exactly one byte for the terminator.
  const std::string fits = "http://h/" + std::string(url_text_size - 2, 'p');
  ASSERT_EQ(split_url(fits.c_str(), host, path), 0);
  EXPECT_EQ(std::strlen(path), url_text_size - 1);

  const std::string web = "http://h/" + std::string(url_text_size - 1, 'p');
  EXPECT_EQ(split_url(web.c_str(), host, path), -1);
  const std::string local = "file://" + std::string(url_text_size, 'p');
  EXPECT_EQ(split_url(local.c_str(), host, path), -1);
}

TEST(ResolveLink, Table) {
  struct row {
    const char* link;
    const char* base_host;
    const char* base_path;
    int result;
    const char* host;
    const char* path;
  };
  const row rows[] = {
      {"../x.html", "www.site.org", "/d1/d2/p.html", 0, "www.site.org", "/d1/x.html"},
      {"x.html", "www.site.org", "/d/", 0, "www.site.org", "/d/x.html"},
      {"/abs/../x", "www.site.org", "/d/p.html", 0, "www.site.org", "/abs/../x"},
      {"./y.gif", "h", "/d/p.html", 0, "h", "/d/./y.gif"},
      {"?page=2", "h", "/d/list.html", 0, "h", "/d/?page=2"},
      {"#top", "h", "/d/p.html", 0, "h", "/d/#top"},
      {"", "h", "/d/p.html", 0, "h", "/d/"},
      {"../../../x", "h", "/a/b/p.html", 0, "h", "/x"},
      {"..", "h", "/a/b/p.html", 0, "h", "/a/"},
      {"sub/", "Mixed.Host", "/", 0, "mixed.host", "/sub/"},
      {"pic.gif", "$", "C:/Dir/page.html", 0, "$", "C:/Dir/pic.gif"},
      {"http://Other.COM/Page", "h", "/p", 0, "other.com", "/Page"},
      {"HTTP://other.com", "h", "/p", 0, "other.com", "/"},
      {"file://C:\\a\\b.html", "h", "/p", 0, "$", "C:/a/b.html"},
      {"mailto:someone@example.com", "h", "/p", -1, nullptr, nullptr},
      {"MAILTO:someone@example.com", "h", "/p", -1, nullptr, nullptr},
      {"news:comp.lang.c", "h", "/p", -1, nullptr, nullptr},
      {"NeWs:comp.lang.c", "h", "/p", -1, nullptr, nullptr},
      {"javascript:void(0)", "h", "/p", -1, nullptr, nullptr},
      {"JavaScript:go()", "h", "/p", -1, nullptr, nullptr},
      {"ftp://files.example.com/x", "h", "/p", -1, nullptr, nullptr},
      {"http://$/etc/passwd", "h", "/p", -1, nullptr, nullptr},
      {"//CDN.example.com/lib/x.js", "h", "/d/p.html", 0, "cdn.example.com", "/lib/x.js"},
      {"//cdn.example.com", "h", "/d/p.html", 0, "cdn.example.com", "/"},
      {"//cdn.example.com/x?u=http://y/", "h", "/p", 0, "cdn.example.com", "/x?u=http://y/"},
      {"///x.html", "h", "/d/p.html", 0, "h", "///x.html"},
      {"//server/share/x.html", "$", "C:/d/p.html", 0, "$", "//server/share/x.html"},
      {"data:image/png;base64,iVBORw0KGgo=", "h", "/d/p.html", -1, nullptr, nullptr},
      {"tel:+33123456789", "h", "/d/p.html", -1, nullptr, nullptr},
      {"about:blank", "h", "/d/p.html", -1, nullptr, nullptr},
      {"c:x.html", "h", "/d/p.html", 0, "h", "/d/c:x.html"},
      {"page.html?a:b", "h", "/d/p.html", 0, "h", "/d/page.html?a:b"},
      {"https://Secure.example.com/", "h", "/p", 0, "https://secure.example.com", "/"},
      {"HTTPS://s.example.com:443/a", "h", "/p", 0, "https://s.example.com", "/a"},
      {"https://s.example.com:8443/a", "h", "/p", 0, "https://s.example.com:8443", "/a"},
      {"http://plain.example.com/a", "https://h", "/p", 0, "plain.example.com", "/a"},
      {"../x.html", "https://h", "/d1/d2/p.html", 0, "https://h", "/d1/x.html"},
      {"x.html", "https://h:8443", "/d/p.html", 0, "https://h:8443", "/d/x.html"},
      {"/top.html", "https://h", "/d/p.html", 0, "https://h", "/top.html"},
      {"//cdn.example.com/x.js", "https://h", "/d/p.html", 0, "https://cdn.example.com",
       "/x.js"},
      {"//cdn.example.com:443/x.js", "https://h", "/p", 0, "https://cdn.example.com", "/x.js"},
      {"//cdn.example.com/x.js", "h", "/d/p.html", 0, "cdn.example.com", "/x.js"},
      {"ftp://files.example.com/x", "https://h", "/p", -1, nullptr, nullptr},
      {"gopher://g.example.com/1", "h", "/p", -1, nullptr, nullptr},
      {"httpx://h2/", "h", "/p", -1, nullptr, nullptr},
      {"go.cgi?to=http://other/", "h", "/d/p.html", -1, nullptr, nullptr},
      {"x.html", "h", "nodir", -1, nullptr, nullptr},
      // An absolute link with a path still needs nothing from the base.
      {"/top.html", "h", "nodir", 0, "h", "/top.html"},
      {"/top.html", "h", "", 0, "h", "/top.html"},
      {"x.html", "h", "", -1, nullptr, nullptr},
      // Without "://" a link with ":/" that begins with "http:" is split
      // as an address typed without scheme.
      {"HTTP:/x", "h", "/p", 0, "http:", "/x"},
      {"file:/x", "h", "/p", 0, "file:", "/x"},
      {"x:/y", "h", "/p", -1, nullptr, nullptr},
      // A link to a port no connection can name is not followed.
      {"http://h:65616/x", "h", "/p", -1, nullptr, nullptr},
      {"//h:70000/x", "h", "/p", -1, nullptr, nullptr},
      {"HTTP://h:65535/x", "h", "/p", 0, "h:65535", "/x"},
      {"a:99999.html", "h", "/d/p.html", 0, "h", "/d/a:99999.html"},
      {"mailto", "h", "/d/p.html", 0, "h", "/d/mailto"},
      {"news://news.example.com/g", "h", "/p", -1, nullptr, nullptr},
      {"//", "h", "/d/p.html", 0, "h", "//"},
      {"//x", "$", "C:/d/p.html", 0, "$", "//x"},
      // One letter before ":" is a drive; two letters or more a scheme.
      {"ab:x", "h", "/d/p.html", -1, nullptr, nullptr},
      {"a1+.-:x", "h", "/d/p.html", -1, nullptr, nullptr},
      {"1a:x", "h", "/d/p.html", 0, "h", "/d/1a:x"},
      {"-a:x", "h", "/d/p.html", 0, "h", "/d/-a:x"},
      {"x.html", "", "/p", 0, "", "/x.html"},
      {"X.HTML", "HOST:80", "/D/p", 0, "host:80", "/D/X.HTML"},
      {"a/./../b", "h", "/d/p.html", 0, "h", "/d/a/b"},
      {"../..", "h", "/a/b/c/p.html", 0, "h", "/a/"},
      {"x", "h", "/a/../b/p.html", 0, "h", "/b/x"},
  };
  for (const row& r : rows) {
    char host[url_text_size] = "";
    char path[url_text_size] = "";
    const int result = resolve_link(r.link, r.base_host, r.base_path, host, path);
    // The message needs the base as well as the link, since links such as "//cdn.example.com/x.js"
    // appear in several rows with different bases.
    const std::string where = std::string("link '") + r.link + "' on '" + r.base_host + "' '" +
                              r.base_path + "'";
    EXPECT_EQ(result, r.result) << where;
    if (result == 0 && r.host != nullptr) {
      EXPECT_STREQ(host, r.host) << where;
      EXPECT_STREQ(path, r.path) << where;
    }
  }
}

TEST(ResolveLink, LongHostsAreRefused) {
  char host[url_text_size] = "";
  char path[url_text_size] = "";
  const std::string link = "http://" + std::string(max_host_length + 1, 'h') + "/";
  EXPECT_EQ(resolve_link(link.c_str(), "h", "/p", host, path), -1);
  // The limit holds for the base host too, even though "x.html" names no host of its own: the base
  // host would become the result.
  const std::string base_host(max_host_length + 1, 'h');
  EXPECT_EQ(resolve_link("x.html", base_host.c_str(), "/p", host, path), -1);
}

TEST(ResolveLink, ResultPastTheBufferIsAbandoned) {
  char host[url_text_size] = "";
  char path[url_text_size] = "";
  const std::string base = "/" + std::string(600, 'd') + "/p.html";  // directory of 602
  // The directory's 602 characters and this link add up to url_text_size - 1, the longest path
  // that leaves room for the terminator. One more "x" must give -1, not a shortened path that
  // names another page.
  const std::string fits(url_text_size - 1 - 602, 'x');
  ASSERT_EQ(resolve_link(fits.c_str(), "h", base.c_str(), host, path), 0);
  EXPECT_EQ(std::strlen(path), url_text_size - 1);

  const std::string too_long = fits + "x";
  EXPECT_EQ(resolve_link(too_long.c_str(), "h", base.c_str(), host, path), -1);
  // An absolute link takes nothing from the base directory, so it has to reach the limit alone:
  // the slash and url_text_size - 1 letters fill the buffer and leave no byte for the terminator.
  const std::string absolute = "/" + std::string(url_text_size - 1, 'a');
  EXPECT_EQ(resolve_link(absolute.c_str(), "h", "/p", host, path), -1);
}

TEST(CollapseParentSegments, LongerTextsAreLeftAsTheyAre) {
  std::string text = "/a/../" + std::string(url_text_size, 'x');
  // The function edits its argument in place, and this text is longer than the usual buffer, so a
  // vector holds it. Copying from the string's iterators brings no terminator, hence the
  // push_back.
  std::vector<char> path(text.begin(), text.end());
  path.push_back('\0');
  collapse_parent_segments(path.data());
  EXPECT_EQ(std::string(path.data()), text);

  // "/a/../" is 6 characters, so the whole text is url_text_size - 1 long, the greatest length
  // still collapsed. Those 6 characters shrink to a single "/".
  text = "/a/../" + std::string(url_text_size - 1 - 6, 'x');
  path.assign(text.begin(), text.end());
  path.push_back('\0');
  collapse_parent_segments(path.data());
  EXPECT_EQ(std::string(path.data()), "/" + std::string(url_text_size - 1 - 6, 'x'));
}

TEST(CollapseParentSegments, Table) {
  struct row {
    const char* before;
    const char* after;
  };
  // A parent removes the segment before it, whatever that is: "." in "/d/a/./../b" and the empty
  // one in "/a//../b" both count, so "a" survives in each. Surplus parents stop at the root:
  // "/a/b/../../../../c" goes to "/a/", then "/", stays there twice, and ends as "/c". Names that
  // merely contain dots, such as "..b" or "...", are ordinary segments.
  const row rows[] = {
      {"/d1/d2/../x.html", "/d1/x.html"},
      {"/../x", "/x"},
      {"/d1/../../x", "/x"},
      {"/a/b/..", "/a/"},
      {"/a/..", "/"},
      {"/..", "/"},
      {"/a/b/c/../../d", "/a/d"},
      {"/a/./b/../c", "/a/./c"},
      {"/a/b/../c/../d/", "/a/d/"},
      {"/a/..b/c", "/a/..b/c"},
      {"/a/...", "/a/..."},
      {"/a/b..", "/a/b.."},
      {"/no/parents/here.html", "/no/parents/here.html"},
      {"C:/Dir/../x", "C:/x"},
      {"/d/a/./../b", "/d/a/b"},
      {"/a//../b", "/a/b"},
      {"/../../..", "/"},
      {"/a/b/../../../../c", "/c"},
      // Without a "/" kept before it, a parent leaves the root "/".
      {"ab/../c", "/c"},
      {"x/..", "/"},
      {"/a/..x/../b", "/a/b"},
      {"/a/b/.../..", "/a/b/"},
      {"/", "/"},
      {"", ""},
  };
  for (const row& r : rows) {
    char path[url_text_size];
    // The row's literal must not be written to, so the in-place edit works on a copy.
    ASSERT_TRUE(copy_text(path, r.before));
    collapse_parent_segments(path);
    EXPECT_STREQ(path, r.after) << "path '" << r.before << "'";
  }
}

TEST(DropDotSegments, Table) {
  struct row {
    const char* before;
    const char* after;
  };
  // Only whole "." segments go; ".." is left in place, as "/a/../b" shows. The work stops at "?",
  // so "/d/.?x=/./" loses the dot of its path and keeps those of its query. A relative "./x"
  // becomes "x", without a slash in front.
  const row rows[] = {
      {"/d/.", "/d/"},
      {"/d/./", "/d/"},
      {"/a/./b/./c.html", "/a/b/c.html"},
      {"/a/././b", "/a/b"},
      {".", ""},
      {"./", ""},
      {"./x", "x"},
      {"/", "/"},
      {"", ""},
      {"/a/.b/c.", "/a/.b/c."},
      {"/a/../b", "/a/../b"},
      {"/d/.?x=/./", "/d/?x=/./"},
      {"/s?q=.", "/s?q=."},
      {"/a//./b", "/a//b"},
  };
  for (const row& r : rows) {
    char out[url_text_size];
    const std::size_t length = drop_dot_segments(r.before, out);
    EXPECT_STREQ(out, r.after) << "path '" << r.before << "'";
    // The returned length is that of the text written, without its terminator.
    EXPECT_EQ(length, std::strlen(r.after)) << "path '" << r.before << "'";
  }
}

TEST(DropDotSegments, LongResultIsCutAndTerminated) {
  // Without the dot segment the path is 1101 characters, more than out can hold. Unlike split_url
  // and resolve_link, this function cuts the result and reports the cut length, so a return of
  // url_text_size - 1 does not tell a caller whether anything was lost.
  const std::string path = "/./" + std::string(1100, 'x');
  char out[url_text_size];
  EXPECT_EQ(drop_dot_segments(path, out), url_text_size - 1);
  EXPECT_EQ(std::string(out), "/" + std::string(url_text_size - 2, 'x'));
}

}  // namespace
}  // namespace corvane
