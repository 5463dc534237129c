#include "engine/crawl/link_index.h"

#include "engine/common/text.h"

namespace corvane {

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

void hash_chain_index::add(std::uint64_t hash, int entry_index) {
  const int node_index = static_cast<int>(nodes_.size());
  auto [it, inserted] = heads_.try_emplace(hash, node_index);
  nodes_.push_back(node{entry_index, inserted ? -1 : it->second});
  it->second = node_index;
}

int hash_chain_index::head(std::uint64_t hash) const {
  const auto it = heads_.find(hash);
  return it == heads_.end() ? -1 : it->second;
}

void hash_chain_index::clear() {
  heads_.clear();
  nodes_.clear();
  heads_.rehash(0);
  nodes_.shrink_to_fit();
}

void hash_chain_index::reserve(std::size_t n) {
  heads_.reserve(n);
  nodes_.reserve(n);
}

void link_index::clear() {
  by_name.clear();
  by_folded_name.clear();
  by_document.clear();
  suffixes.clear();
}

}  // namespace corvane
