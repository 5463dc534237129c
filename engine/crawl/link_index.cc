/*
 * Hashes texts with 64-bit FNV-1a and keeps, for each hash, a chain of entry indices, newest
 * first. Slots are found by open addressing and hold the chain's first node. Different texts can
 * share a hash, so a chain gives candidates only.
 */
#include "engine/crawl/link_index.h"

#include "engine/common/text.h"

namespace corvane {

// Passing an earlier result as seed continues that hash, as if the texts were joined.
std::uint64_t hash_text(std::string_view text, bool fold, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (char c : text) {
    const char k = fold ? to_lower_ascii(c) : c;
    h ^= static_cast<unsigned char>(k);
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t document_hash(std::string_view address, std::string_view path) {
  // The separator keeps ("ab", "/c") and ("a", "b/c") apart.
  std::uint64_t h = hash_text(address, true);
  h = hash_text(std::string_view("\n", 1), false, h);
  return hash_text(path, true, h);
}

// Returns the slot holding hash, or the free one where it belongs. The mask needs a power-of-two
// size, and the probe ends only if a slot is free.
std::size_t hash_chain_index::find_slot(std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash ^ (hash >> 29)) & mask;
  while (slots_[i].head >= 0 && slots_[i].hash != hash) i = (i + 1) & mask;
  return i;
}

void hash_chain_index::grow() {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, slot{0, -1});
  for (const slot& s : old) {
    if (s.head >= 0) slots_[find_slot(s.hash)] = s;
  }
}

void hash_chain_index::add(std::uint64_t hash, int entry_index) {
  // At most half full, so probes stay short and a free slot always exists.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const int node_index = static_cast<int>(nodes_.size());
  // Taken after grow, which would invalidate the reference. With 64 slots, 32 hashes fit; the next
  // add doubles the table.
  slot& s = slots_[find_slot(hash)];
  if (s.head < 0) {
    s.hash = hash;
    ++used_;
    nodes_.push_back(node{entry_index, -1});
  } else {
    nodes_.push_back(node{entry_index, s.head});
  }
  s.head = node_index;
}

int hash_chain_index::head(std::uint64_t hash) const {
  // Without slots the mask would wrap around and find_slot would read outside the vector.
  if (slots_.empty()) return -1;
  return slots_[find_slot(hash)].head;
}

void hash_chain_index::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
  nodes_.clear();
  nodes_.shrink_to_fit();
}

void link_index::clear() {
  by_name.clear();
  by_folded_name.clear();
  by_document.clear();
  suffixes.clear();
}

}  // namespace corvane
