#include "engine/naming/mime.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/common/text.h"

namespace corvane {
namespace {

struct mime_row {
  const char* extension;
  const char* type;
};

// Searched top to bottom, first match wins.  The order is kept as it is
// even where a later row can never be reached ("zip" and "gzip" near the
// end, "html" and "htm" which is_html_name answers first), so that the
// types given for local files stay what earlier mirrors recorded.
constexpr mime_row mime_table[] = {
    {"dwg", "application/acad"},
    {"arj", "application/arj"},
    {"ccad", "application/clariscad"},
    {"drw", "application/drafting"},
    {"dxf", "application/dxf"},
    {"xl", "application/excel"},
    {"unv", "application/i-deas"},
    {"isg", "application/iges"},
    {"iges", "application/iges"},
    {"hqx", "application/mac-binhex40"},
    {"word", "application/msword"},
    {"w6w", "application/msword"},
    {"doc", "application/msword"},
    {"wri", "application/mswrite"},
    {"bin", "application/octet-stream"},
    {"oda", "application/oda"},
    {"pdf", "application/pdf"},
    {"ai", "application/postscript"},
    {"ps", "application/postscript"},
    {"eps", "application/postscript"},
    {"prt", "application/pro_eng"},
    {"part", "application/pro_eng"},
    {"rtf", "application/rtf"},
    {"set", "application/set"},
    {"stl", "application/sla"},
    {"sol", "application/solids"},
    {"stp", "application/STEP"},
    {"step", "application/STEP"},
    {"vda", "application/vda"},
    {"csh", "application/x-csh"},
    {"dir", "application/x_director"},
    {"dcr", "application/x_director"},
    {"dxr", "application/x_director"},
    {"mif", "application/x-mif"},
    {"dvi", "application/x-dvi"},
    {"gz", "application/x-gzip"},
    {"gzip", "application/x-gzip"},
    {"hdf", "application/x-hdf"},
    {"latex", "application/x-latex"},
    {"nc", "application/x-netcdf"},
    {"cdf", "application/x-netcdf"},
    {"sh", "application/x-sh"},
    {"sit", "application/x-stuffit"},
    {"tcl", "application/x-tcl"},
    {"tex", "application/x-tex"},
    {"texinfo", "application/x-texinfo"},
    {"texi", "application/x-texinfo"},
    {"t", "application/x-troff"},
    {"tr", "application/x-troff"},
    {"roff", "application/x-troff"},
    {"man", "application/x-troff-man"},
    {"ms", "application/x-troff-me"},
    {"src", "application/x-wais-source"},
    {"zip", "application/zip"},
    {"bcpio", "application/x-bcpio"},
    {"cpio", "application/x-cpio"},
    {"gtar", "application/x-gtar"},
    {"shar", "application/x-shar"},
    {"sv4cpio", "application/x-sv4cpio"},
    {"sv4crc", "application/x-sv4crc"},
    {"tar", "application/x-tar"},
    {"ustar", "application/x-ustar"},
    {"hlp", "application/x-winhelp"},
    {"au", "audio/basic"},
    {"snd", "audio/basic"},
    {"aif", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"rpm", "audio/x-pn-realaudio-plugin"},
    {"wav", "audio/x-wav"},
    {"gif", "image/gif"},
    {"ief", "image/ief"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"pict", "image/pict"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"ras", "image/x-cmu-raster"},
    {"pnm", "image/x-portable-anymap"},
    {"pgm", "image/x-portable-bitmap"},
    {"ppm", "image/x-portable-pixmap"},
    {"rgb", "image/x-rgb"},
    {"xbm", "image/x-xbitmap"},
    {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"},
    {"zip", "multipart/x-zip"},
    {"gzip", "multipart/x-gzip"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"txt", "text/plain"},
    {"g", "text/plain"},
    {"h", "text/plain"},
    {"c", "text/plain"},
    {"cc", "text/plain"},
    {"hh", "text/plain"},
    {"m", "text/plain"},
    {"f90", "text/plain"},
    {"rtx", "text/richtext"},
    {"tsv", "text/tab-separated-values"},
    {"etx", "text/x-setext"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpe", "video/mpeg"},
    {"qt", "video/quicktime"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"movie", "video/x-sgi-movie"},
    {"wrl", "x-world/x-vrml"},
};
static_assert(sizeof mime_table / sizeof mime_table[0] == 111);

constexpr const char* html_extensions[] = {"html", "htm", "shtml", "htmlx", "shtm", "htmx", "asp"};

// Finds the extension of name: the text after the last "." that comes
// after the last "/".  Returns false when there is none.  An empty name
// has none; the scan never looks before the first character.
bool find_extension(std::string_view name, std::string_view& extension) {
  for (std::size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (c == '/') return false;
    if (c == '.') {
      extension = name.substr(i);
      return true;
    }
  }
  return false;
}

}  // namespace

int is_html_name(const char* name) {
  const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
  if (!text.empty() && text.back() == '/') return 1;
  std::string_view extension;
  if (!find_extension(text, extension)) return -2;
  return classify_extension(extension);
}

int classify_extension(std::string_view extension) {
  for (const char* word : html_extensions) {
    if (equal_nocase(extension, word) != 0) return 1;
  }
  if (equal_nocase(extension, "cgi") != 0) return -1;
  return 0;
}

void mime_type_for_name(char* out, const char* path) {
  if (is_html_name(path) == 1) {
    copy_text(out, mime_type_size, "text/html");
    return;
  }
  const std::string_view text = path != nullptr ? std::string_view(path) : std::string_view();
  std::string_view extension;
  if (!find_extension(text, extension)) {
    copy_text(out, mime_type_size, "application/octet-stream");
    return;
  }
  for (const mime_row& row : mime_table) {
    if (equal_nocase(extension, row.extension) != 0) {
      copy_text(out, mime_type_size, row.type);
      return;
    }
  }
  // An unknown extension names its own type.  A very long one is cut to
  // the 31 characters of a content type; the cut keeps the start, which is
  // the useful part of the name.
  copy_text(out, mime_type_size, "application/");
  append_text(out, mime_type_size, extension);
}

}  // namespace corvane
