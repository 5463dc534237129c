// What the link pipeline remembers of the link values it has handled.
//
// A documentation site repeats itself: the same navigation links, written
// the same way, stand on every page of a directory.  Each of them would go
// through normalisation, resolution, the acceptance rules, the save name
// and the relative link again, only to give the same answers.  The crawl
// keeps one value_memory for all its pages; the pipeline files each plain
// link value under its page context (everything about the page that the
// answers depend on: its address, directories, base, scope root and the
// options of the rules) and the value's text, and takes the answers back
// the next time, after checking the few things that can change them
// during a crawl: the filter lists and the wizard (for the verdict) and
// the naming epoch of the link table (for the save name).  When the
// answers cannot be known in advance (detail logging, the test of refused
// links, questions to the user, the start page), the pipeline does not use
// it.  Its size is bounded: past max_values values it starts again empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/crawl/link_index.h"
#include "engine/links/acceptance.h"

namespace corvane {

// The answers for one link value in one page context.
struct remembered_value {
  bool dropped = false;  // left alone before any verdict (not followable)
  std::string address;   // the resolved link
  std::string path;
  verdict judged = verdict::accepted;
  // The verdict holds while the filter lists and the wizard mode are these.
  int accept_count = -1;
  int refuse_count = -1;
  int wizard_mode = -1;
  std::string save_name;
  // The name holds while the naming epoch is this and entry holder (which
  // held the name when it was noted) still stands; -1 when none did.
  std::uint64_t name_epoch = 0;
  int holder = -1;
  // What replaces the value in the page copy, for this verdict and name.
  enum class replacement_kind { kept, abandoned, replaced } replacement = replacement_kind::kept;
  std::string replacement_text;
};

struct value_memory {
  static constexpr std::size_t max_values = 40000;

  // Page contexts by their text, numbered from 1.
  std::unordered_map<std::string, int, text_key_hash, std::equal_to<>> contexts;
  int next_context = 1;
  // Values by context number, kind and text.
  std::unordered_map<std::string, remembered_value, text_key_hash, std::equal_to<>> values;
  // Bumped each time the memory starts again; contexts noted before are
  // gone then.
  std::uint64_t generation = 0;

  void start_again() {
    contexts.clear();
    values.clear();
    ++generation;
  }
};

}  // namespace corvane
