/*
 * Pins the names that derive_save_name and the two 8.3 functions give, for the most part as tables
 * of literal rows. A row holds an address, a path and option values next to the expected name, and
 * either check_rows or a loop of the test's own runs the rows through the functions. Long names,
 * generated hostile paths and control bytes have tests that also check lengths, depth below the
 * mirror path or single bytes. Most cases derive a name on its own, so their order is free. Where
 * names go through record and a link table, an earlier call can give a later document a "-n"
 * suffix, so the order of those calls is part of the case.
 */
#include "engine/naming/save_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/naming_test_support.h"

namespace corvane {
namespace {

using testing::check_rows;
using testing::derive;
using testing::make_options;
using testing::name_row;
using testing::printable;
using testing::record;

TEST(DeriveSaveName, Layouts) {
  // Upper case and a port in one address let a row show both conversions: the site directory is
  // lower-cased and its ":" becomes "_", giving "site.test_8080".
  const char* site = "Site.Test:8080";
  // One path carries an escape, upper-case letters and a query. Layout 0 must give "Docs/Read
  // Me.HTML" with its case kept, layout 1 "read me.html" without the directory, and neither may
  // show "?x=1".
  const char* docs = "/Docs/Read%20Me.HTML?x=1";
  // The last two digits choose what lies below the top directory: 1 and 2 sort "logo.gif" into
  // "images/", 4 and 5 into "gif/", while 3, 7 and 98 add nothing. Pages go into "html/" under 2
  // and 5. A 1 in the hundreds swaps "web/" for the site directory. A dot in a directory does not
  // count as an extension, so "/doc.old/readme" still takes ".none". N of 100 leaves the path's
  // own "/" after the mirror path, hence "m//Docs".
  const name_row rows[] = {
      {site, docs, 0, false, "", "site.test_8080/Docs/Read Me.HTML"},
      {site, docs, 1, false, "", "web/read me.html"},
      {site, docs, 2, false, "", "web/html/read me.html"},
      {site, docs, 104, false, "", "site.test_8080/read me.html"},
      {site, docs, 1003, false, "", "read me.html"},
      {site, docs, 0, false, "mirror/", "mirror/site.test_8080/Docs/Read Me.HTML"},
      {site, docs, 100, false, "m/", "m//Docs/Read Me.HTML"},
      {site, docs, 99, false, "", "web/q-0g_367.html"},
      {site, docs, 199, false, "", "site.test_8080/q-0g_367.html"},
      {site, "/img/Logo.GIF", 1, false, "", "web/images/logo.gif"},
      {site, "/img/Logo.GIF", 2, false, "", "web/images/logo.gif"},
      {site, "/img/Logo.GIF", 3, false, "", "web/logo.gif"},
      {site, "/img/Logo.GIF", 4, false, "", "web/gif/logo.gif"},
      {site, "/img/Logo.GIF", 5, false, "", "web/gif/logo.gif"},
      {site, "/img/Logo.GIF", 7, false, "", "web/logo.gif"},
      {site, "/img/Logo.GIF", 98, false, "", "web/logo.gif"},
      {site, "/img/Logo.GIF", 99, false, "", "web/tjolx2iu.gif"},
      {site, "/img/Logo.GIF", 1101, false, "", "images/logo.gif"},
      {site, "/img/Logo", 4, false, "", "web/logo.none"},
      {site, "/img/Logo", 5, false, "", "web/html/logo.none"},
      {site, "/dir/", 1, false, "", "web/index.html"},
      {site, "/dir/", 2, false, "", "web/html/index.html"},
      {site, "/dir/", 5, false, "", "web/html/index.html"},
      {site, "/dir/", 0, false, "", "site.test_8080/dir/index.html"},
      {site, "/dir/", 99, false, "", "web/7rpy79mm.none"},
      {site, "/dir/readme", 2, false, "", "web/html/readme.none"},
      {site, "/x.cgi", 2, false, "", "web/html/x.cgi"},
      {site, "/x.tar.gz", 4, false, "", "web/gz/x.tar.gz"},
      {site, "/x.", 4, false, "", "web//x."},
      {site, "/x", 200, false, "", "site.test_8080/x.none"},
      {"web", "/doc.old/readme", 0, false, "", "web/doc.old/readme.none"},
      {"h", "/doc.old/readme", 1, false, "", "web/readme.none"},
  };
  check_rows(rows, std::size(rows));
}

// With adjusted extensions a name that a browser would not open as a
// page (no extension, or a page extension other than "html" and "htm")
// takes ".html"; other names are those of the design.
TEST(DeriveSaveName, AdjustedExtensions) {
  // designed is the name with adjust_extension off and adjusted the name with it on; the address
  // is "h" throughout.
  struct row {
    const char* path;
    int structure;
    bool short_names;
    const char* designed;
    const char* adjusted;
  };
  // A page extension is kept and ".html" added behind it, so "/list.asp" becomes "list.asp.html".
  // With short names the 8.3 form then takes the text before the first dot and the last extension,
  // which turns "longfilename.asp.html" into "longfile.htm". "x." counts as having an extension
  // and stays. The option also removes "." components, where the plain rules write "_.":
  // "/a/./b/./c" becomes "a/b/c.html". A ".." component keeps its "_" either way.
  const row rows[] = {
      {"/api-guide/serializers", 0, false, "h/api-guide/serializers.none",
       "h/api-guide/serializers.html"},
      {"/api-guide/serializers/", 0, false, "h/api-guide/serializers/index.html",
       "h/api-guide/serializers/index.html"},
      {"/search?q=a.b", 0, false, "h/search.none", "h/search.html"},
      {"/search?q=a/b", 0, false, "h/search.none", "h/search.html"},
      {"/Page.HTML", 0, false, "h/Page.HTML", "h/Page.HTML"},
      {"/page.htm?x=1", 0, false, "h/page.htm", "h/page.htm"},
      {"/list.asp", 0, false, "h/list.asp", "h/list.asp.html"},
      {"/inc.SHTML?x", 0, false, "h/inc.SHTML", "h/inc.SHTML.html"},
      {"/run.cgi?a=1", 0, false, "h/run.cgi", "h/run.cgi.html"},
      {"/style.css?v=3", 0, false, "h/style.css", "h/style.css"},
      {"/img/logo.gif", 0, false, "h/img/logo.gif", "h/img/logo.gif"},
      {"/data.tar.gz", 0, false, "h/data.tar.gz", "h/data.tar.gz"},
      {"/doc.old/readme", 0, false, "h/doc.old/readme.none", "h/doc.old/readme.html"},
      {"/x.", 0, false, "h/x.", "h/x."},
      {"/Read%20Me", 0, false, "h/Read Me.none", "h/Read Me.html"},
      {"/a/readme", 0, true, "h/a/readme.non", "h/a/readme.htm"},
      {"/longfilename.asp", 0, true, "h/longfile.asp", "h/longfile.htm"},
      {"/dir/readme", 2, false, "web/html/readme.none", "web/html/readme.html"},
      {"/img/Logo", 4, false, "web/logo.none", "web/logo.html"},
      {"/img/Logo.GIF", 4, false, "web/gif/logo.gif", "web/gif/logo.gif"},
      {"/x.cgi", 2, false, "web/html/x.cgi", "web/html/x.cgi.html"},
      {"/dir/", 99, false, "web/qzxgcco4.none", "web/qzxgcco4.html"},
      {"/a/.", 0, false, "h/a/_.", "h/a/index.html"},
      {"/a/./", 0, false, "h/a/_./index.html", "h/a/index.html"},
      {"/a/./b/./c", 0, false, "h/a/_./b/_./c.none", "h/a/b/c.html"},
      {"/a/.b", 0, false, "h/a/.b", "h/a/.b"},
      {"/a/..", 0, false, "h/a/_..", "h/a/_.."},
  };
  for (const row& r : rows) {
    // Both names come from the same options object, so adjust_extension is the one thing that
    // differs between the two checks.
    mirror_options o = make_options(r.structure, r.short_names);
    EXPECT_EQ(derive("h", r.path, o), r.designed) << "path '" << r.path << "' N=" << r.structure
                                                  << " short=" << r.short_names;
    o.adjust_extension = true;
    EXPECT_EQ(derive("h", r.path, o), r.adjusted) << "path '" << r.path << "' N=" << r.structure
                                                  << " short=" << r.short_names << " adjusted";
  }
}

// Long names are cut before their extension, which the adjusted ".html"
// then is.
TEST(DeriveSaveName, AdjustedLongNameKeepsItsHtml) {
  mirror_options o = make_options(0, false, "m/");
  o.adjust_extension = true;
  // 1101 characters exceed the 1023 that a name can hold. "m/h/" takes 4 and ".html" 5, which
  // leaves room for 1014 of the 1100 letters.
  const std::string path = "/" + std::string(1100, 'p');
  const std::string name = derive("h", path.c_str(), o);
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.substr(0, 4), "m/h/");
  // A "p" directly before ".html" shows that the cut fell in the file name's text and that the
  // extension is whole.
  EXPECT_EQ(name.substr(name.size() - 6), "p.html");
}

// A link known to name a style sheet takes ".css" where a page would take
// ".html"; a name with an extension of its own keeps it, and without
// adjusted extensions the hint changes nothing.
TEST(DeriveSaveName, AdjustedStyleSheetTakesCss) {
  // The hint matters where the path gives no extension: "/common/theme" takes ".css". "/load.php"
  // keeps its name even with adjusted extensions, and a directory still becomes "index.html".
  const struct {
    const char* path;
    int structure;
    const char* designed;
    const char* adjusted;
  } rows[] = {
      {"/common/theme", 0, "h/common/theme.none", "h/common/theme.css"},
      {"/common/theme?v=3", 0, "h/common/theme.none", "h/common/theme.css"},
      {"/s.css", 0, "h/s.css", "h/s.css"},
      {"/load.php", 0, "h/load.php", "h/load.php"},
      {"/dir/", 0, "h/dir/index.html", "h/dir/index.html"},
      {"/common/theme", 1003, "theme.none", "theme.css"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " N=" + std::to_string(r.structure));
    mirror_options o = make_options(r.structure, false);
    // Both calls write into this buffer with no clearing between them. That works because
    // derive_save_name empties out first, so nothing of the designed name can remain in the
    // adjusted one.
    char out[save_name_size];
    // The function is called directly to pass true for style_sheet. A null table means that no
    // other document's name is compared, so no suffix can appear.
    ASSERT_EQ(derive_save_name("h", r.path, out, o, nullptr, 0, true), 0);
    EXPECT_STREQ(out, r.designed);
    o.adjust_extension = true;
    ASSERT_EQ(derive_save_name("h", r.path, out, o, nullptr, 0, true), 0);
    EXPECT_STREQ(out, r.adjusted);
  }
}

TEST(DeriveSaveName, TlsAddressesNameTheirSite) {
  // Every layout names an https document as it names the site's http one.
  const int structures[] = {0, 1, 2, 4, 99, 104, 199, 1003};
  for (const int structure : structures) {
    for (const bool short_names : {false, true}) {
      SCOPED_TRACE("structure " + std::to_string(structure) + (short_names ? " short" : ""));
      const mirror_options o = make_options(structure, short_names, "m/");
      EXPECT_EQ(derive("https://www.site.test:8443", "/Docs/Read%20Me.HTML?x=1", o),
                derive("www.site.test:8443", "/Docs/Read%20Me.HTML?x=1", o));
      EXPECT_EQ(derive("https://site.test", "/img/", o), derive("site.test", "/img/", o));
    }
  }
  // Literal names back up the comparison above, which would also hold if both forms were wrong in
  // the same way. The port stays in the directory name, as in "site.test_8443".
  const name_row rows[] = {
      {"https://site.test", "/a/b.html", 0, false, "", "site.test/a/b.html"},
      {"https://site.test:8443", "/a/b.html", 0, false, "m/", "m/site.test_8443/a/b.html"},
      {"https://site.test", "/", 0, false, "", "site.test/index.html"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, RootEntryAndAddresses) {
  const name_row rows[] = {
      {"", "primary", 0, false, "m/", "primary.html"},
      {"", "primary", 1, true, "m/", "primary.html"},
      {"", "primary", 100, false, "", "primary.html"},
      {"x", "primary", 0, false, "", "x/primary.none"},
      {"", "Primary", 0, false, "", "Primary.none"},
      // "www." is dropped only with short names, and only from a longer address.
      {"www.abcdefghijklmnop", "/x.html", 0, true, "", "abcdefgh/x.htm"},
      {"WWW.abcd.efghijklmn", "/x.html", 0, true, "", "abcd.efg/x.htm"},
      {"www.", "/x.html", 0, true, "", "www/x.htm"},
      {"www.abcdefghijklmnop", "/x.html", 0, false, "", "www.abcdefghijklmnop/x.html"},
      {"www.abcdefghijklmnop", "/x.html", 101, true, "", "abcdefgh/x.htm"},
      // A local file in every layout.
      {"$", "/home/u/a.gif", 0, false, "", "localhost/home/u/a.gif"},
      {"$", "/home/u/a.gif", 0, true, "", "local/home/u/a.gif"},
      {"$", "/home/u/a.gif", 1, false, "", "web/images/a.gif"},
      {"$", "/home/u/a.gif", 101, false, "", "localhost/images/a.gif"},
      {"$", "/home/u/a.gif", 102, true, "", "local/images/a.gif"},
      {"$", "/home/u/a.gif", 103, false, "", "localhost/a.gif"},
      {"$", "/home/u/a.gif", 104, false, "", "localhost/gif/a.gif"},
      {"$", "/home/u/a.gif", 105, true, "", "local/gif/a.gif"},
      {"$", "/home/u/a.gif", 199, false, "", "localhost/1n3406yf.gif"},
      {"$", "/home/u/a.gif", 199, true, "", "local/1n3406yf.gif"},
      {"$", "/home/u/a.gif", 100, false, "m/", "m//home/u/a.gif"},
      {"$", "/home/u/a.gif", 1003, false, "", "a.gif"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, PathDecodingAndCharacters) {
  // The query is cut before escapes are decoded, so "%3F" ends as "_" in the name and does not
  // start a query, and the "/" in "y=/z" cannot move the last component. A decoded "%2F" or "%5C"
  // does separate: "/a%2fb/c.html" under layout 1 keeps just "c.html". In "%4" the missing digit
  // counts as 0, which makes 0x40, the "@" of "a@.none". One leading "./" is dropped.
  const name_row rows[] = {
      {"h", "/a.html?x=1&y=/z", 1, false, "", "web/a.html"},
      {"h", "/%41b.html", 0, false, "", "h/Ab.html"},
      {"h", "/%41b.html", 1, false, "", "web/ab.html"},
      {"h", "/%41b.html", 100, false, "m/", "m//Ab.html"},
      {"h", "/a%2Fb.html", 0, false, "", "h/a/b.html"},
      {"h", "/a%2fb/c.html", 1, false, "", "web/c.html"},
      {"h", "/a%zz.html", 0, false, "", "h/a.none"},  // "%zz" gives a zero byte
      {"h", "/a%4", 0, false, "", "h/a@.none"},
      {"h", "/a%5Cb.gif", 0, false, "", "h/a/b.gif"},
      {"h", "/a%5Cb.gif", 1, false, "", "web/images/b.gif"},
      {"h", "/~user/x*y%3F.html", 0, false, "", "h/_user/x_y_.html"},
      {"h", "./x.html", 0, false, "", "h/x.html"},
      {"h", "x.html", 0, false, "", "h/x.html"},
      {"h:81", "/x:y.html", 1, false, "", "web/x_y.html"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, ShortNames) {
  // The full name is built first and shortened afterwards: "/abcdefghij" gains ".none" and ends as
  // "abcdefgh.non". Sorting into directories also uses the long form, so ".htaccess" goes to
  // "images/" and then becomes ".hta". Directories are shortened like file names, as
  // "directory.with.dots" to "director.dot" shows.
  const name_row rows[] = {
      {"h", "/longfilename.html", 1, true, "", "web/longfile.htm"},
      {"h", "/my.file.name.html", 1, true, "", "web/my.htm"},
      {"h", "/.htaccess", 1, true, "", "web/images/.hta"},
      {"h", "/abcdefghij", 1, true, "", "web/abcdefgh.non"},
      {"h", "/some dir/a b c.html", 0, true, "", "h/somedir/abc.htm"},
      {"longhostname.example", "/directory.with.dots/x.jpeg", 0, true, "",
       "longhost/director.dot/x.jpe"},
  };
  check_rows(rows, std::size(rows));
}

TEST(ShortNames, Components) {
  // component is null for inputs that hold a "/", since short_component_name takes a single
  // component; those rows check short_path_name alone.
  const struct {
    const char* in;
    const char* component;
    const char* path;
  } rows[] = {
      {"longfilename.html", "longfile.htm", "longfile.htm"},
      {"my.file.name.html", "my.htm", "my.htm"},
      {".htaccess", ".hta", ".hta"},
      {"abcdefghij", "abcdefgh", "abcdefgh"},
      {"a b.c d e f", "ab.cde", "ab.cde"},
      {"x.", "x", "x"},
      {"", "", ""},
      {"web/longfilename.html", nullptr, "web/longfile.htm"},
      {"a//b/", nullptr, "a//b/"},
  };
  // For an input without "/" both functions must agree. Spaces go before characters are counted,
  // so the extension "c d e f" gives "cde". A dot with nothing after it is dropped ("x." gives
  // "x"), and empty components keep their separators ("a//b/").
  for (const auto& r : rows) {
    // The buffer starts uninitialised and then holds the first function's result when the second
    // one runs, so the checks rely on each function emptying it first.
    char out[save_name_size];
    if (r.component != nullptr) {
      short_component_name(out, r.in);
      EXPECT_STREQ(out, r.component) << "component '" << r.in << "'";
    }
    short_path_name(out, r.in);
    EXPECT_STREQ(out, r.path) << "path '" << r.in << "'";
  }
}

TEST(DeriveSaveName, HostilePathsStayInside) {
  // Dot components must be found after decoding and after "\" has become "/": "%2e%2e" and "..%5C"
  // both give "_..". The address is treated the same way, so ".." as a host becomes "_..". With N
  // of 100 the path follows the mirror path directly; if that is empty, the leading "/" has to go
  // or the name would start at the file system's root. With "m/" the extra slashes stay, as in
  // "m///x.none".
  const name_row rows[] = {
      {"h", "/../../x", 0, false, "", "h/_../_../x.none"},
      {"h", "/../../x", 100, false, "", "_../_../x.none"},
      {"h", "/../../x", 100, false, "m/", "m//_../_../x.none"},
      {"h", "/%2e%2e/%2E%2E/etc/passwd", 100, false, "", "_../_../etc/passwd.none"},
      {"h", "/..%5C..%5Cx.gif", 0, false, "", "h/_../_../x.gif"},
      {"h", "/x/..", 1, false, "", "web/images/_.."},
      {"h", "/x/.", 3, false, "m/", "m/web/_."},
      {"h", "/./a/./b.html", 0, false, "", "h/_./a/_./b.html"},
      {"..", "/x.html", 0, false, "", "_../x.html"},
      {"..", "/x.html", 101, false, "", "_../x.html"},
      {"", "/x", 0, false, "", "x.none"},
      {"", "//x", 0, false, "m/", "m///x.none"},
      {"h", "/x", 100, false, "", "x.none"},
  };
  check_rows(rows, std::size(rows));
}

// The hundreds and thousands of N pick the top directory; layout 0 drops
// the site directory only for N exactly 100.
TEST(DeriveSaveName, DigitsOfTheConversionType) {
  const char* site = "Site.Test:8080";
  const char* page = "/Docs/A.html";
  const char* image = "/img/Logo.GIF";
  const char* docs = "/Docs/Read%20Me.HTML?x=1";
  // Take N as thousands, hundreds and a two-digit layout. For layouts other than 0, an odd
  // thousands digit removes the top directory whatever the hundreds say: 1104 gives
  // "gif/logo.gif". Otherwise hundreds of 1 or 3 give the site directory and 0 or 2 give "web/",
  // so 2101 names the site and 201 does not. In layout 0 the rows 300, 1000, 1100 and 2000 all
  // keep the site directory.
  const name_row rows[] = {
      {site, page, 1100, false, "", "site.test_8080/Docs/A.html"},
      {site, page, 1000, false, "", "site.test_8080/Docs/A.html"},
      {site, page, 2000, false, "", "site.test_8080/Docs/A.html"},
      {site, page, 300, false, "", "site.test_8080/Docs/A.html"},
      {site, page, 1001, false, "", "a.html"},
      {site, image, 1001, false, "", "images/logo.gif"},
      {site, page, 1002, false, "", "html/a.html"},
      {site, image, 1002, false, "", "images/logo.gif"},
      {site, page, 1104, false, "", "a.html"},
      {site, image, 1104, false, "", "gif/logo.gif"},
      {site, page, 1105, false, "", "html/a.html"},
      {site, image, 1105, false, "", "gif/logo.gif"},
      {site, page, 2001, false, "", "web/a.html"},
      {site, page, 2101, false, "", "site.test_8080/a.html"},
      {site, page, 301, false, "", "site.test_8080/a.html"},
      {site, page, 201, false, "", "web/a.html"},
      {site, page, 150, false, "", "site.test_8080/a.html"},
      {site, image, 150, false, "", "site.test_8080/logo.gif"},
      {site, page, 6, false, "", "web/a.html"},
      {site, docs, 1099, false, "", "q-0g_367.html"},
      {site, docs, 1199, false, "", "q-0g_367.html"},
      {site, docs, 2099, false, "", "web/q-0g_367.html"},
  };
  check_rows(rows, std::size(rows));
}

TEST(DeriveSaveName, OddAddresses) {
  const name_row rows[] = {
      {"$x", "/a.gif", 0, false, "", "localhost/a.gif"},
      {"$x", "/a.gif", 101, true, "", "local/images/a.gif"},
      {"a\\b", "/x.html", 0, false, "", "a_b/x.html"},
      {"a\\b", "/x.gif", 101, false, "", "a_b/images/x.gif"},
      {"host/sub", "/x.html", 0, false, "", "host/sub/x.html"},
      {"h~o*s?t", "/x.html", 0, false, "", "h_o_s_t/x.html"},
      {".", "/x.html", 0, false, "", "_./x.html"},
      {".", "/x.html", 103, false, "m/", "m/_./x.html"},
      {"", "/primary", 0, false, "", "primary.none"},
      {"", "x", 0, false, "", "x.none"},
      {"", "x", 0, false, "m/", "m//x.none"},
      {"www.ab", "/x.html", 0, true, "", "ab/x.htm"},
      {"wwwx.abcdefghij", "/x.html", 0, true, "", "wwwx.abc/x.htm"},
      {"www.a.b.c.d", "/x", 0, true, "", "a.d/x.non"},
      {"$", "/x", 0, true, "", "local/x.non"},
      {"h", "././x.html", 0, false, "", "h/_./x.html"},
  };
  check_rows(rows, std::size(rows));
}

// A "%" takes the two characters after it, whatever they are; a missing
// one counts as 0, and a zero byte ends the working path.
TEST(DeriveSaveName, EscapesCutShort) {
  // "%2" at the end is 0x20, a space. In "%2%41" the first "%" takes "2" and "%" as its two
  // digits, the latter counting as 0, so a space comes out and "41" stays as text. Decoding runs
  // once: "%2541" becomes "%41" and not "A".
  const name_row rows[] = {
      {"h", "/a%", 0, false, "", "h/a.none"},
      {"h", "/a%2", 0, false, "", "h/a .none"},
      {"h", "/a%2%41", 0, false, "", "h/a 41.none"},
      {"h", "/%41%62.HTML", 0, false, "", "h/Ab.HTML"},
      {"h", "/%4a.gif", 0, false, "", "h/J.gif"},
      {"h", "/%4A.gif", 0, false, "", "h/J.gif"},
      {"h", "/a%00b.html", 0, false, "", "h/a.none"},
      {"h", "/a%zzb", 1, false, "", "web/a.none"},
      {"h", "/a%2Eb", 1, false, "", "web/images/a.b"},
      {"h", "/%3Fq.html", 0, false, "", "h/_q.html"},
      {"h", "/x.html?%41", 0, false, "", "h/x.html"},
      {"h", "/a%25b.html", 0, false, "", "h/a%b.html"},
      {"h", "/a%2541.html", 0, false, "", "h/a%41.html"},
      {"h", "/%7euser/x.html", 0, false, "", "h/_user/x.html"},
      {"h", "/%e9t%E9.html", 0, false, "", "h/\xe9t\xe9.html"},
  };
  check_rows(rows, std::size(rows));
}

// A name cut to its room loses its last component's text before the
// extension first, then its end; a cut that leaves "." or ".." as the last
// component makes its first character "_".
TEST(DeriveSaveName, CutsKeepExtensionsAndStayInside) {
  // The number in each name is the room left out of 1023 characters: 999 letters and a "/" leave
  // 23, and 1017, 1018 and 1019 letters leave 5, 4 and 3.
  const std::string room_23 = std::string(999, 'm') + "/";
  const std::string room_5 = std::string(1017, 'm') + "/";
  const std::string room_4 = std::string(1018, 'm') + "/";
  const std::string room_3 = std::string(1019, 'm') + "/";
  // mirror is a reference, so the rows point at the room strings above, which must stay alive and
  // unchanged until the loop ends. In the first row "h/" and ".html" take 7 of 23 characters,
  // leaving 16 letters, "a" to "p". With room for 5 the cut gives "h/..a", which is an ordinary
  // component. With room for 4 it would leave "h/..", so the name becomes "h/_."; with 3, "h/."
  // becomes "h/_".
  const struct {
    const std::string& mirror;
    const char* path;
    const char* name;
  } rows[] = {
      {room_23, "/abcdefghijklmnopqrstuvwxyz.html", "h/abcdefghijklmnop.html"},
      {room_23, "/dir/abcdefghijklmnopqrstuvwxyz", "h/dir/abcdefghijkl.none"},
      {room_5, "/..abc/f.gif", "h/..a"},
      {room_4, "/..abc/f.gif", "h/_."},
      {room_3, "/.abc/f.gif", "h/_"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(derive("h", r.path, make_options(0, false, r.mirror.c_str())), r.mirror + r.name)
        << "path '" << r.path << "' mirror of " << r.mirror.size();
  }
}

TEST(DeriveSaveName, LongNamesAreCut) {
  // The path runs to 3006 characters. Of the 1023 in the name "h/" takes 2 and ".html" 5, so 1016
  // letters remain.
  const std::string long_path = '/' + std::string(3000, 'a') + ".html";
  std::string name = derive("h", long_path.c_str(), make_options(0));
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.substr(name.size() - 5), ".html");
  EXPECT_EQ(name.substr(0, 3), "h/a");

  // The mirror path takes 1001 characters and must come through whole; the 22 left over are all
  // that the site directory, file name and extension can use.
  const std::string mirror = std::string(1000, 'm') + "/";
  name = derive("h", long_path.c_str(), make_options(0, false, mirror.c_str()));
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.substr(0, mirror.size()), mirror);

  // A long directory leaves no room for the file name: the end is cut.
  const std::string deep = '/' + std::string(2000, 'd') + "/x.html";
  name = derive("h", deep.c_str(), make_options(0));
  EXPECT_EQ(name.size(), 1023u);
  // The first "/" at index 1 shows that the site directory "h" still heads the name after the cut.
  EXPECT_EQ(name.find('/'), 1u);
}

// Resolves "." and ".." in the part after the mirror path, as the file
// system would; false when it climbs above the mirror directory or, with
// an empty mirror path, starts at the root.
bool stays_inside(const std::string& rest, bool mirror_empty) {
  if (mirror_empty && !rest.empty() && rest[0] == '/') return false;
  // Counts the directories entered below the mirror path: "x/../.." goes 1, 0, -1 and fails at the
  // last step.
  int depth = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rest.find('/', start);
    // When no "/" is left, npos as the length takes everything to the end, so the last component
    // is judged before the loop returns.
    const std::string c = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (c == "..") {
      // Returns as soon as the depth falls below 0, since a later component cannot make up for
      // having left the directory: "../m/x" fails although its depth would end at 1.
      if (--depth < 0) return false;
    } else if (!c.empty() && c != ".") {
      ++depth;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

TEST(DeriveSaveName, GeneratedHostilePathsStayUnderTheMirror) {
  // Pieces are joined without separators, so dot components also form across their borders: "%2e"
  // and "." make "..", and a lone "%" takes the first two characters of whatever follows it.
  const char* pieces[] = {"/",   "..",  ".",   "%2e%2e", "%2E.",  "%5C", "\\", "%2F",  "x",
                          "//",  "?",   "%00", "~",      ":",     "..\\", "%2e", "a.html", "%"};
  const char* addresses[] = {"h", "..", "$", "", ".", "www.", "h:80", "../.."};
  const int layouts[] = {0, 100, 1, 2, 3, 4, 5, 99, 101, 104, 199, 1003, 1100, 7};
  const char* mirrors[] = {"", "m/", "a/b/"};
  // The fixed seed and plain remainders give the same sequence of cases on each run, so a failure
  // can be repeated.
  std::mt19937 rng(42);
  // One table serves all the rounds, so names that clash and receive a suffix are checked along
  // with the rest.
  auto t = create_table(200000);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 20000; ++i) {
    std::string path = rng() % 4 == 0 ? "" : "/";
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) path += pieces[rng() % std::size(pieces)];
    const char* address = addresses[rng() % std::size(addresses)];
    const char* mirror = mirrors[rng() % std::size(mirrors)];
    const int layout = layouts[rng() % std::size(layouts)];
    const mirror_options o = make_options(layout, rng() % 3 == 0, mirror);
    const std::string name = record(*t, o, address, path.c_str());
    ASSERT_LE(name.size(), 1023u);
    // This holds for each case because no piece spells "primary": the root entry, whose name
    // leaves out the mirror path, cannot come up.
    ASSERT_EQ(name.compare(0, std::strlen(mirror), mirror), 0) << name;
    const std::string rest = name.substr(std::strlen(mirror));
    // The second argument decides what a leading "/" in rest means: the file system's root when
    // the mirror path is empty, and just a doubled separator after "m/".
    EXPECT_TRUE(stays_inside(rest, mirror[0] == '\0'))
        << "address '" << address << "' path '" << path << "' N=" << layout
        << " short=" << o.short_names << " gives '" << name << "'";
  }
}

// The control bytes of a name become "%XX" (upper-case hexadecimal) in
// file names and directories, whatever layout gives the name.  In each
// row "@" stands for the byte as the link gives it (raw, "%0a" or "%0A")
// and "#" for its escape in the name.
TEST(DeriveSaveName, ControlBytesAreEscaped) {
  // The rows place the byte in a directory, a file name, an extension and a query. In layout 4 the
  // extension also names a directory, so its escape appears twice: "web/g#/f.g#". The short-name
  // rows stay within 8 characters with the escape written out, as "dd%0A" does.
  const struct {
    const char* address;
    const char* path;
    int structure;
    bool short_names;
    bool adjust;
    const char* mirror;
    const char* expected;
  } rows[] = {
      {"h", "/d@/f@x.html", 0, false, false, "", "h/d#/f#x.html"},
      {"h", "/d@/f@x.html", 0, false, false, "m/", "m/h/d#/f#x.html"},
      {"h", "/d@/", 0, false, false, "", "h/d#/index.html"},
      {"h", "/d@/f@x", 0, false, false, "", "h/d#/f#x.none"},
      {"h", "/d@/f@x", 0, false, true, "", "h/d#/f#x.html"},
      {"h", "/d@/f@x.html?q=@", 0, false, false, "", "h/d#/f#x.html"},
      {"h", "/../d@/f@x.html", 0, false, false, "", "h/_../d#/f#x.html"},
      {"h", "/d@/f@x.html", 100, false, false, "", "d#/f#x.html"},
      {"h", "/d@/f@x.html", 1, false, false, "", "web/f#x.html"},
      {"h", "/d@/f@x.html", 2, false, false, "", "web/html/f#x.html"},
      {"h", "/d@/f@x.gif", 2, false, false, "", "web/images/f#x.gif"},
      {"h", "/d@/f.g@", 4, false, false, "", "web/g#/f.g#"},
      {"h", "/d@/f@x.html", 104, false, false, "", "h/f#x.html"},
      {"h", "/d@/f@x.html", 1003, false, false, "", "f#x.html"},
      {"h", "/dd@/f@x.html", 0, true, false, "", "h/dd#/f#x.htm"},
      {"h", "/d@/f@x.html", 1, true, false, "", "web/f#x.htm"},
  };
  // Collects 32 values, 0x01 to 0x1F and 0x7F. Zero is left out because a zero byte ends the path
  // and so never reaches a name.
  std::vector<int> bytes;
  for (int b = 0x01; b < 0x20; ++b) bytes.push_back(b);
  bytes.push_back(0x7F);
  // Replaces each mark in text with by. The search resumes behind the inserted text, so what was
  // put in is not searched again.
  const auto with = [](std::string text, char mark, const std::string& by) {
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + by.size())) {
      text.replace(at, 1, by);
    }
    return text;
  };
  for (const int b : bytes) {
    static constexpr char upper[] = "0123456789ABCDEF";
    static constexpr char lower[] = "0123456789abcdef";
    // The high four bits give the first digit and the low four the second: 0x1B becomes "%1B".
    const std::string escape = {'%', upper[b >> 4], upper[b & 15]};
    // The raw byte and both letter cases of its escape must lead to one name, in which the escape
    // is upper-case. For a byte such as 0x01, whose digits have no letters, the last two forms are
    // the same.
    const std::string forms[] = {std::string(1, static_cast<char>(b)),
                                 std::string{'%', lower[b >> 4], lower[b & 15]}, escape};
    for (const std::string& form : forms) {
      for (const auto& r : rows) {
        mirror_options o = make_options(r.structure, r.short_names, r.mirror);
        o.adjust_extension = r.adjust;
        const std::string path = with(r.path, '@', form);
        EXPECT_EQ(printable(derive(r.address, path.c_str(), o)), with(r.expected, '#', escape))
            << "path '" << printable(path) << "' N=" << r.structure << " short=" << r.short_names;
      }
    }
  }
}

// Whatever the layout, no control byte of an address or a path reaches a
// name, and a name that an escape gives is parted from the same text
// named literally ("%250A") like any other clash.
TEST(DeriveSaveName, NoControlByteInAnyName) {
  // Control bytes sit in the address too, since layouts with a site directory turn it into part of
  // the name.
  const char* addresses[] = {"h", "h\x01x", "$", "www.h\x1b"};
  const char* paths[] = {"/a%0ab/c%1b[31m.html", "/\x7f/\t.gif", "/d%0d/", "/x.g%09",
                         ("/%01%02%03%04%05%06%07%08%09%0a%0b%0c%0d%0e%0f%10%11%12%13%14%15"
                          "%16%17%18%19%1a%1b%1c%1d%1e%1f%7f")};
  const int layouts[] = {0, 100, 1, 2, 3, 4, 5, 99, 101, 104, 199, 1003, 1100, 7};
  for (const char* address : addresses) {
    for (const char* path : paths) {
      for (const int layout : layouts) {
        for (const bool short_names : {false, true}) {
          const std::string name = derive(address, path, make_options(layout, short_names));
          for (const char c : name) {
            // Where char is signed, a byte from 0x80 up would compare as negative and fail the
            // check against 0x20; the cast keeps the test to real control bytes.
            const auto b = static_cast<unsigned char>(c);
            EXPECT_TRUE(b >= 0x20 && b != 0x7F)
                << "address '" << printable(address) << "' path '" << printable(path)
                << "' N=" << layout << " short=" << short_names << " gives '" << printable(name)
                << "'";
          }
        }
      }
    }
  }
  EXPECT_EQ(derive("h\x01x", "/a.html", make_options(0)), "h%01x/a.html");
  auto t = create_table(16);
  ASSERT_NE(t, nullptr);
  const mirror_options o = make_options(0);
  // The order of these three calls matters. The first document takes "h/new%0Aline.html". The
  // second path decodes once, from "%250A" to the text "%0A", and so reaches the same name as a
  // different document, which earns it "-2". The third call repeats the first document and must
  // get its name back without a suffix.
  EXPECT_EQ(record(*t, o, "h", "/new\nline.html"), "h/new%0Aline.html");
  EXPECT_EQ(record(*t, o, "h", "/new%250Aline.html"), "h/new%0Aline-2.html");
  EXPECT_EQ(record(*t, o, "h", "/new\nline.html"), "h/new%0Aline.html");
}

}  // namespace
}  // namespace corvane
