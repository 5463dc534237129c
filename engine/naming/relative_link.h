// Relative links between saved files.
//
// Saved pages point at each other through relative links, so that the
// copy can be browsed from any place on the disk.  make_relative_link
// computes the link from one saved name (the origin, usually the page the
// link stands in) to another (the target).  Both are "/"-separated names
// as derive_save_name makes them; letter case is ignored, as it is when
// save names are compared.  The same operation expresses one server path
// relative to another.
#pragma once

#include <cstddef>

namespace corvane {

inline constexpr std::size_t relative_link_size = 1024;

// Writes into out (emptied first) the link that leads from the file origin
// to the file target: one "../" for every directory of the origin below
// the common part, then the rest of the target.  An origin ending in "/"
// is a directory.  A leading "/" on either name is skipped.  The link is
// cut at 1023 characters.  Always returns 0.
int make_relative_link(char (&out)[relative_link_size], const char* target, const char* origin);

}  // namespace corvane
