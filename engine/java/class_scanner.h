// Reading compiled Java class files for the files they name.
//
// An applet loads further classes, images and sounds by names that appear
// only inside its compiled class files, never in the HTML page.  The
// scanner walks a saved class file's constant pool (the published class
// file format: big-endian 2- and 4-byte numbers, one tagged entry per
// slot, 8-byte constants taking two slots) and collects, into one
// java_link_list, the names of media files, of array element classes and
// of referenced classes outside the standard library.  The crawl side
// (class_links.h) resolves and records them.
//
// A class file comes from a server we do not control, so every count,
// index and length read from it is checked against the data actually
// present: a file that does not add up is refused as a whole and never
// read past its end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace corvane {

// Room of a pool entry's text: 999 characters and the terminator.
inline constexpr std::size_t pool_text_size = 1000;
// Text entries of this many bytes or more are read past but not kept.
inline constexpr std::size_t pool_text_kept_below = 500;
// Buffer of the found names, and the most characters it may hold.
inline constexpr std::size_t java_link_list_size = 32768;
inline constexpr std::size_t java_link_list_limit = 32000;

// Constant pool tags the scanner tells apart.
inline constexpr int pool_tag_text = 1;
inline constexpr int pool_tag_unicode = 2;
inline constexpr int pool_tag_long = 5;
inline constexpr int pool_tag_double = 6;
inline constexpr int pool_tag_class = 7;

// One constant-pool slot.  reference is the first 2-byte index stored in
// the entry (a Class entry's name index, for instance), 0 when it has
// none.  text holds the string of a text entry (empty when it was empty
// or too long to keep), or a label naming the kind of entry.  The second
// slot of a Long or Double stays zero-filled.
struct pool_entry {
  int reference = 0;
  int tag = 0;
  char text[pool_text_size] = {};
};

// The names found in one class file, each followed by "&", as one
// terminated text; names are added while it holds fewer than
// java_link_list_limit characters, and a name is always kept whole.
// About 32 KB: allocate it rather than put it on the stack.
struct java_link_list {
  char text[java_link_list_size] = {};
  std::size_t length = 0;
};

// Scans the class file at path (engine "/" form) and adds the names it
// refers to to list; when own_name is given it receives the class's own
// name ("pkg/Applet"), or the empty text when the file names none.
// Returns 1 when the whole file was read as a class file; 0 when it cannot
// be opened, does not begin with the magic number CAFEBABE, or holds a
// pool count, index or length that does not fit the file.  After 0 the
// list may hold names from the part already read; the caller drops them.
// Blocks on the local file.
[[nodiscard]] int scan_class_file(const char* path, java_link_list& list,
                                  std::string* own_name = nullptr);

// Reads one constant-pool entry at the stream's position into entry
// (which the caller has zero-filled) and passes a text entry that names a
// media file or an array class to list.  Returns false when the stream
// ends inside the entry.
[[nodiscard]] bool read_pool_entry(std::FILE* in, pool_entry& entry, java_link_list& list);

// Kind of a text entry's string: 1 when it contains ".gif", ".jpg",
// ".jpeg" or ".au" (exact letters), else 2 when it begins with "[L" and
// does not contain "java/" (an array of a class outside the standard
// library), else 0.
[[nodiscard]] int classify_class_text(const char* text);

// The class file name of an array descriptor: the characters between the
// leading "[L" and the first ";", followed by ".class" ('[Lpkg/Name;'
// gives 'pkg/Name.class').  The empty text for a descriptor that does not
// begin with "[", has no ";" or names nothing.
[[nodiscard]] std::string array_class_file_name(const char* descriptor);

// Appends name and "&" to list.  When the list already holds
// java_link_list_limit characters or more, or the name would not fit the
// buffer whole, prints "PANIC! Too many Java files during parsing [1]" on
// standard output, cuts the list back to the last whole name within the
// limit and drops the name.  Empty names are dropped: the empty name ends
// the list for its reader.
void add_java_link(java_link_list& list, const char* name);

}  // namespace corvane
