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
// the naming epoch of the link table (for the save name and the entry
// that holds it).  When the answers cannot be known in advance (detail
// logging, the test of refused links, questions to the user, the start
// page), the pipeline does not use it.  Its size is bounded: past
// max_values values it starts again empty.
//
// Every value is met again hundreds of times, so a look-up must cost a
// few cache misses at most: values sit in one array, each with its texts
// in one string, found through an open-addressing index of hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/links/acceptance.h"
#include "engine/table/link_index.h"
#include "engine/table/link_table.h"

namespace corvane {

// The answers for one link value in one page context.
struct remembered_value {
  std::uint64_t hash = 0;  // of the key
  bool dropped = false;    // left alone before any verdict (not followable)
  verdict judged = verdict::accepted;
  // The verdict holds while the filter lists and the wizard mode are these.
  int accept_count = -1;
  int refuse_count = -1;
  std::optional<wizard_level> wizard_mode;
  // The name holds while the naming epoch is this and entry holder (which
  // held the name, letter case ignored, when it was noted) still stands;
  // duplicate is then the newest entry holding it exactly (null when the
  // link was not recorded).  -1 for no holder.
  std::uint64_t name_epoch = 0;
  int holder = -1;
  link_entry* duplicate = nullptr;
  // What replaces the value in the page copy, for this verdict and the
  // name the duplicate holds (made again whenever the name is).
  enum class replacement_kind : unsigned char { kept, abandoned, replaced };
  replacement_kind replacement = replacement_kind::kept;

  // The key, the resolved address and path and the replacement, one after
  // the other.
  std::string texts;
  std::uint16_t key_length = 0;
  std::uint16_t address_length = 0;
  std::uint16_t path_length = 0;

  std::string_view key() const { return std::string_view(texts).substr(0, key_length); }
  // Terminated: each text is followed by a NUL in texts.
  const char* address() const { return texts.c_str() + key_length; }
  const char* path() const { return address() + address_length + 1; }
  std::string_view replacement_text() const {
    const std::size_t at = key_length + address_length + path_length + 2u;
    return std::string_view(texts).substr(at, texts.size() - at - 1);
  }
  // Sets every text (which may be views of the texts held so far); false
  // when one is too long to note (it is then simply worked out each time).
  bool set_texts(std::string_view key_text, std::string_view address_text,
                 std::string_view path_text, std::string_view replacement_text);
};

class value_memory {
 public:
  static constexpr std::size_t max_values = 16000;

  // The value noted under key (its hash given), or null.
  remembered_value* find(std::string_view key, std::uint64_t hash);
  // Notes a new value with its resolved address and path, which the
  // caller fills further; null when the memory had to start again first
  // (the caller then works the value out without it), a text is too long
  // to note or no memory could be had.  The texts come at once, so that a
  // new value costs one allocation rather than one per text given.
  remembered_value* add(std::string_view key, std::uint64_t hash, std::string_view address = {},
                        std::string_view path = {});

  // The number of a page context (its text), numbered from 1.
  int context_number(std::string&& context);

  // Bumped each time the memory starts again; context numbers given out
  // before are gone then.
  std::uint64_t generation() const { return generation_; }

 private:
  void start_again();
  void grow_index();

  std::vector<remembered_value> values_;
  // Open addressing: index + 1 into values_ (0 for a free slot) beside
  // 32 bits of the value's hash, so that a probe passes over other values
  // without reading them: each read of a value is a cache miss.
  struct slot {
    std::uint32_t value = 0;
    std::uint32_t tag = 0;
  };
  static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  std::vector<slot> slots_;
  std::unordered_map<std::string, int> contexts_;
  int next_context_ = 1;
  std::uint64_t generation_ = 0;
};

}  // namespace corvane
