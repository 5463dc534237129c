// The collision search of derive_save_name.
//
// A candidate name that another document already holds is renamed with a
// "-n" suffix until it is free, or until it is held by the same document.
// The answer is the one a scan of the table from the newest entry back,
// restarted after every rename, would give; the table's indexes find each
// holder in constant time, and a memo per first candidate lets a long run
// of taken suffixes ("index-2.html" to "index-5000.html") be jumped over
// instead of walked again for every new document.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/table/link_table.h"

namespace corvane {

struct clash_query {
  std::string_view address;   // the link's host address
  std::string_view working;   // its decoded path without query
  std::string_view raw_path;  // its path as given
  std::string_view mirror;    // the mirror path put in front of names
  bool short_names;           // suffixes keep components within 8 characters
  std::size_t room;           // longest name after the mirror path
  // Paths that differ only in "." segments ('/d/.' and '/d/') are one
  // document, as they are for the names of adjusted extensions.
  bool dot_segments_ignored = false;
};

// True when resolve_name_clash would return the candidate unchanged
// because no entry below count holds it or its newest holder is this same
// document: the answer for nearly every link.  full_name is q.mirror
// followed by the candidate, so that the check needs no text of its own.
[[nodiscard]] bool keeps_candidate(const link_table& table, int count, const clash_query& q,
                                   std::string_view full_name);

// Returns the candidate, renamed as needed, for the entries of table
// below count.
std::string resolve_name_clash(const link_table& table, int count, const clash_query& q,
                               std::string candidate);

}  // namespace corvane
