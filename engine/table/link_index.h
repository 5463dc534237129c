// Hash indexes over the link table.
//
// The crawl looks entries up by save name for every link it records, and
// the save-name collision search looks up every candidate name it tries.
// A scan from the newest entry back would make a crawl of n links cost
// n squared; these indexes give the same answers in constant time on
// average.  Each index maps a 64-bit hash to a chain of entry indices,
// newest first.  Chains only ever grow; a lookup re-checks the entry's
// current fields, so entries that callers cancel or hide later (address
// "!", save_name_length -1) simply stop matching, and a hash collision
// costs one extra comparison, never a wrong answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// A hash of the bytes of text, ASCII letters folded to lower case when
// fold is true.  seed chains several texts into one key.
std::uint64_t hash_text(std::string_view text, bool fold,
                        std::uint64_t seed = 14695981039346656037ull);

// One hash -> entry-index chain.  Not a set: the same index may appear
// more than once (an entry re-placed at the same index), which lookups
// tolerate because they check the entry itself.
class hash_chain_index {
 public:
  // Returns the node that headed the chain before (-1 when none), so that
  // a caller may walk the older entries without a second probe.
  int add(std::uint64_t hash, int entry_index);
  // First node of the chain of hash (newest), -1 when there is none.
  [[nodiscard]] int head(std::uint64_t hash) const;
  [[nodiscard]] int next(int node) const { return nodes_[node].prev; }
  [[nodiscard]] int entry_of(int node) const { return nodes_[node].entry; }
  void clear();

 private:
  struct node {
    int entry;
    int prev;
  };
  // Open addressing with linear probing: one flat array instead of a node
  // per key keeps a table of a million entries within a few cache misses
  // per look-up.  A slot keeps 32 bits of the hash, which place it too:
  // two hashes that share them share a chain, which costs a lookup one
  // more comparison and halves the index's room per link.  head -1 marks
  // a free slot.
  struct slot {
    std::uint32_t tag;
    int head;
  };
  [[nodiscard]] static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }
  [[nodiscard]] std::size_t find_slot(std::uint32_t tag) const;
  void grow();

  std::vector<slot> slots_;
  std::size_t used_ = 0;
  std::vector<node> nodes_;
};

// What the collision search remembers about one chain of "-n" names: every
// name of the chain from the first suffix up to, not including,
// next_number was held by an entry no newer than max_entry when the table
// had seen hide_generation cancellations.  A later search that finds both
// still true may start at next_number instead of walking the chain again.
struct suffix_memo {
  long long next_number = 0;
  int max_entry = -1;
  std::uint64_t hide_generation = 0;
};

// The indexes a link table keeps beside its entries.
struct link_index {
  // Save name, ASCII case folded.  It serves the exact look-ups too: the
  // entries that hold a name exactly are a part of its folded chain, in
  // the same newest-first order, and a look-up checks the entry anyway;
  // one index instead of two saves a cache miss per link and its room.
  hash_chain_index by_folded_name;
  hash_chain_index by_document;  // folded address and path
  // Keyed by the case-folded first candidate name of a collision search.
  std::unordered_map<std::string, suffix_memo> suffixes;
  // Bumped by cancel_entry: a cancelled entry frees its name, which may
  // open a gap in a chain that a memo believes to be full.
  std::uint64_t hide_generation = 0;

  // Bumped by cancel_entry and by every append of a name that a counted
  // entry already holds (letter case ignored).  While it stays the same,
  // every name held stays held by the same newest entry, so the collision
  // search gives a link whose name was held when it was derived the same
  // name again (the link pipeline's memory of values relies on it).
  std::uint64_t name_epoch = 0;

  void clear();
};

// The key of the document index: folded address, a separator, folded path.
std::uint64_t document_hash(std::string_view address, std::string_view path);

}  // namespace corvane
