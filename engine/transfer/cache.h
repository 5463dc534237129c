// The response cache: each finished exchange of a crawl, kept on disk so
// that the next crawl over the same directory can continue without asking
// the servers again, or update with conditional requests.
//
// A cache is a pair of files.  The data file is a plain concatenation of
// records: a 1236-byte image of the response block followed by its body.
// The image is a stored format, written and read field by field as
// little-endian 32-bit integers and zero-padded texts at fixed offsets, so
// that a cache written on one platform or by one compiler reads back on any
// other.  The index file is text: a counted date (when the crawl that wrote
// it began), then one entry per record, a counted "host\npath\n" and the
// record's byte position in the data file on a line of its own.
//
// Everything read back from an old cache is treated as untrusted: positions
// and sizes are checked against the data file's real length before they
// drive a seek, an allocation or a copy.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace corvane {

// Size of one record image in the data file.
inline constexpr std::size_t cache_record_image_size = 1236;

// Bodies of files that are not HTML pages move between a save file and the
// data file in chunks of at most this many bytes, never whole in memory.
inline constexpr std::size_t cache_copy_chunk = 32768;

// Reads the whole file at path (engine "/" form) into a new buffer followed
// by a zero byte.  Null when the file is empty, missing, unreadable or too
// large to hold.  When size is given it receives the number of bytes read
// (the terminator not counted).
[[nodiscard]] std::unique_ptr<char[]> read_whole_file(const char* path,
                                                     std::size_t* size = nullptr);

// Writes text as a counted text: its length in characters with "%d\n",
// then the characters themselves (no line feed after them).  Returns 0,
// or -1 when the stream is null, the text too long to count in an int, or
// the write falls short.
[[nodiscard]] int write_counted_text(std::FILE* stream, std::string_view text);

// Reads a counted text from the start of text: a first line holding a
// decimal length, then that many characters, which are copied into out
// (capacity bytes, capacity >= 1) and followed by a zero byte.  Returns the
// length.  When the first line is not a number, or announces more
// characters than text holds after it or than out can take, out is left
// empty and the result is -1: a damaged count never reads or writes past
// either buffer.
[[nodiscard]] int read_counted_text(std::string_view text, char* out, std::size_t capacity);

template <std::size_t N>
[[nodiscard]] int read_counted_text(std::string_view text, char (&out)[N]) {
  return read_counted_text(text, out, N);
}

}  // namespace corvane
