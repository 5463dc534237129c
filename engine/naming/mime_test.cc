/*
 * Runs tables of literal names through the name classifier and the content type writer, then
 * overfills the writer's buffer with a long extension. No file is opened, since both answers come
 * from the text of the name alone. The tests share no state, so rows can be added in any order.
 */
#include "engine/naming/mime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace corvane {
namespace {

// The scan runs backwards and stops at the first "/" or ".": "/dir.old/readme" meets the slash
// first and gives -2, while "page.asp?x=1" yields the extension "asp?x=1", which matches no word
// and gives 0.
TEST(IsHtmlName, Classifies) {
  struct row {
    const char* name;
    int expected;
  };
  const row rows[] = {
      {"dir/", 1},
      {"/", 1},
      {"INDEX.HTM", 1},
      {"/a/page.html", 1},
      {"x.ShTmL", 1},
      {"x.htmlx", 1},
      {"x.shtm", 1},
      {"x.htmx", 1},
      {"default.asp", 1},
      {"a.cgi", -1},
      {"/bin/A.CGI", -1},
      {"README", -2},
      {"/dir.old/readme", -2},
      {"", -2},
      {"data.xyz", 0},
      {"a.html.bak", 0},
      {"page.asp?x=1", 0},
      {"a.", 0},
      {".", 0},
      {"/x/.htm", 1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(is_html_name(r.name), r.expected) << "name '" << r.name << "'";
  }
}

// "a.cgi" classifies as -1, not 1, so it goes on to the table, matches no row and names its own
// type. "a." has an empty extension rather than none, hence the bare "application/".
TEST(MimeTypeForName, FromTable) {
  struct row {
    const char* path;
    const char* expected;
  };
  const row rows[] = {
      {"dir/", "text/html"},
      {"INDEX.HTM", "text/html"},
      {"a.cgi", "application/cgi"},
      {"README", "application/octet-stream"},
      {"/dir.old/readme", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"archive.ZIP", "application/zip"},
      {"a.zip", "application/zip"},
      {"a.gzip", "application/x-gzip"},
      {"a.gz", "application/x-gzip"},
      {"data.xyz", "application/xyz"},
      {"data.XyZ", "application/XyZ"},
      {"photo.JPEG", "image/jpeg"},
      {"a.html.bak", "application/bak"},
      {"page.asp?x=1", "application/asp?x=1"},
      {"/p/file.gif", "image/gif"},
      {"x.dwg", "application/acad"},
      {"x.step", "application/STEP"},
      {"x.dcr", "application/x_director"},
      {"x.t", "application/x-troff"},
      {"x.ms", "application/x-troff-me"},
      {"x.rpm", "audio/x-pn-realaudio-plugin"},
      {"x.tif", "image/tiff"},
      {"x.pgm", "image/x-portable-bitmap"},
      {"x.f90", "text/plain"},
      {"x.C", "text/plain"},
      {"x.tsv", "text/tab-separated-values"},
      {"x.mpe", "video/mpeg"},
      {"x.movie", "video/x-sgi-movie"},
      {"x.WRL", "x-world/x-vrml"},
      {"x.bin", "application/octet-stream"},
      {"a.", "application/"},
  };
  for (const row& r : rows) {
    char out[mime_type_size];
    // Non-zero filler keeps a missing terminator from being hidden by a zero already in the
    // buffer.
    std::memset(out, 'Z', sizeof out);
    mime_type_for_name(out, r.path);
    EXPECT_STREQ(out, r.expected) << "path '" << r.path << "'";
  }
}

TEST(MimeTypeForName, LongExtensionIsCutToTheField) {
  const std::string name = "file." + std::string(200, 'q');
  // A guard zone after the 32 bytes shows that nothing is written past them.
  char out[mime_type_size + 16];
  std::memset(out, 'Z', sizeof out);
  mime_type_for_name(out, name.c_str());
  EXPECT_EQ(std::strlen(out), mime_type_size - 1);
  // 12 is the length of "application/", so 32 - 1 - 12 = 19 of the 200 letters remain.
  EXPECT_EQ(std::string(out), "application/" + std::string(mime_type_size - 1 - 12, 'q'));
  for (std::size_t i = mime_type_size; i < sizeof out; ++i) EXPECT_EQ(out[i], 'Z') << "byte " << i;
}

}  // namespace
}  // namespace corvane
