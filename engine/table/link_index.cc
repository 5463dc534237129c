#include "engine/table/link_index.h"

#include <bit>
#include <cstring>

#include "engine/common/text.h"

namespace corvane {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ull;

// The eight bytes of a word with "A"-"Z" turned into "a"-"z", as
// to_lower_ascii does byte by byte: a byte gets 0x20 added when its high
// bit is clear and it lies from "A" to "Z".
std::uint64_t fold_word(std::uint64_t w) {
  const std::uint64_t low = w & (0x7F * ones);
  const std::uint64_t from_a = low + (0x80 - 'A') * ones;      // high bit: byte >= 'A'
  const std::uint64_t past_z = low + (0x80 - 'Z' - 1) * ones;  // high bit: byte > 'Z'
  const std::uint64_t upper = from_a & ~past_z & ~w & (0x80 * ones);
  return w | (upper >> 2);
}

std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  h ^= w;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

}  // namespace

std::uint64_t hash_text(std::string_view text, bool fold, std::uint64_t seed) {
  // Eight bytes a step: names are hashed for every link recorded.  The
  // value only places entries in the indexes, whose lookups compare the
  // entries themselves.
  std::uint64_t h = seed;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    h = mix(h, fold ? fold_word(w) : w);
  }
  // The last bytes, lowest first, as one word.  A text of a word or more
  // reads them with its last eight bytes, shifted down past those already
  // mixed.
  std::uint64_t tail = 0;
  const std::size_t rest = text.size() - i;
  if constexpr (std::endian::native == std::endian::little) {
    if (rest > 0 && text.size() >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + text.size() - 8, 8);
      tail = w >> (8 * (8 - rest));
      return mix(mix(h, fold ? fold_word(tail) : tail), text.size());
    }
  }
  for (std::size_t k = 0; k < rest; ++k) {
    const char c = text[i + k];
    tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(fold ? to_lower_ascii(c) : c))
            << (8 * k);
  }
  // The length keeps texts that differ only by trailing zero bytes apart.
  return mix(mix(h, tail), text.size());
}

std::uint64_t document_hash(std::string_view address, std::string_view path) {
  // The separator keeps ("ab", "/c") and ("a", "b/c") apart.
  std::uint64_t h = hash_text(address, true);
  h = hash_text(std::string_view("\n", 1), false, h);
  return hash_text(path, true, h);
}

std::size_t hash_chain_index::find_slot(std::uint32_t tag) const {
  const std::size_t mask = slots_.size() - 1;
  // Multiplied so that tags that differ only in their high bits still
  // spread over a small table.
  std::size_t i = static_cast<std::size_t>((tag * 0x9e3779b97f4a7c15ull) >> 32) & mask;
  while (slots_[i].head >= 0 && slots_[i].tag != tag) i = (i + 1) & mask;
  return i;
}

void hash_chain_index::grow() {
  std::vector<slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, slot{0, -1});
  for (const slot& s : old) {
    if (s.head >= 0) slots_[find_slot(s.tag)] = s;
  }
}

int hash_chain_index::add(std::uint64_t hash, int entry_index) {
  // At most half full, so probes stay short and a free slot always exists.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const int node_index = static_cast<int>(nodes_.size());
  const std::uint32_t tag = tag_of(hash);
  slot& s = slots_[find_slot(tag)];
  const int previous = s.head;
  if (previous < 0) {
    s.tag = tag;
    ++used_;
  }
  nodes_.push_back(node{entry_index, previous});
  s.head = node_index;
  return previous;
}

int hash_chain_index::head(std::uint64_t hash) const {
  if (slots_.empty()) return -1;
  return slots_[find_slot(tag_of(hash))].head;
}

void hash_chain_index::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
  nodes_.clear();
  nodes_.shrink_to_fit();
}

void link_index::clear() {
  by_folded_name.clear();
  by_document.clear();
  suffixes.clear();
}

}  // namespace corvane
