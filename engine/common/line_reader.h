// Reading one line of text from a stream into a fixed buffer.
//
// Used for the configuration file, the command memory, the paging prompt of
// the usage text, the console's answers and the line commands of control
// mode.  A line ends at a carriage return, a line feed or the end of the
// stream; a "\r\n" pair counts as one line end, so that a line typed on a
// console that sends both does not leave an empty line behind for the next
// read.
#pragma once

#include <cstddef>
#include <cstdio>

namespace corvane {

// Reads from stream up to the next line end (which is consumed and not
// stored) or the end of the stream.  Stores at most n - 1 characters and
// always a terminator (n >= 1); the rest of a longer line is read and
// dropped.  Tab and form feed characters are dropped.  Returns the number
// of characters stored, or -1 when the stream was already at its end (or
// failed) before anything was read; buf then holds the empty text.
int read_stream_line(std::FILE* stream, char* buf, std::size_t n);

template <std::size_t N>
int read_stream_line(std::FILE* stream, char (&buf)[N]) {
  return read_stream_line(stream, buf, N);
}

}  // namespace corvane
