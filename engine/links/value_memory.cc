/*
 * Keeps values in a vector and finds them by hash through slots_, an open-addressed index whose
 * entries hold a position plus one and a tag of the hash. Callers must pass the same hash for the
 * same key to find and add. Nothing is removed singly: when room or memory runs out, start_again
 * drops everything, and pointers handed out before are then invalid.
 */
#include "engine/links/value_memory.h"

#include <new>

namespace corvane {

bool remembered_value::set_texts(std::string_view key_text, std::string_view address_text,
                                 std::string_view path_text, std::string_view replacement_text) {
  // The lengths are stored in 16 bits; the replacement has no stored length, so it is not limited
  // here.
  constexpr std::size_t longest = 0xFFFF;
  if (key_text.size() > longest || address_text.size() > longest || path_text.size() > longest) {
    return false;
  }
  std::string joined;
  joined.reserve(key_text.size() + address_text.size() + path_text.size() +
                 replacement_text.size() + 3);
  joined.append(key_text);
  joined.append(address_text).push_back('\0');
  joined.append(path_text).push_back('\0');
  joined.append(replacement_text).push_back('\0');
  // Swapped in only once complete, so a failed allocation leaves the old texts whole.
  texts.swap(joined);
  key_length = static_cast<std::uint16_t>(key_text.size());
  address_length = static_cast<std::uint16_t>(address_text.size());
  path_length = static_cast<std::uint16_t>(path_text.size());
  return true;
}

remembered_value* value_memory::find(std::string_view key, std::uint64_t hash) {
  if (slots_.empty()) return nullptr;
  // The slot count is a power of two, 1024 doubled as needed, so the mask replaces a division.
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const slot s = slots_[at];
    if (s.value == 0) return nullptr;
    if (s.tag != tag) continue;
    remembered_value& value = values_[s.value - 1];
    if (value.hash == hash && value.key() == key) return &value;
  }
}

remembered_value* value_memory::add(std::string_view key, std::uint64_t hash,
                                    std::string_view address, std::string_view path) {
  try {
    if (values_.size() >= max_values) {
      start_again();
      return nullptr;
    }
    // The whole room at once: growing by doubling would hold up to twice
    // the values' room, and the pages of a reserve not yet used take no
    // memory.
    if (values_.capacity() < max_values) values_.reserve(max_values);
    // At most half full, so that probes stay short and one is always free.
    if ((values_.size() + 1) * 2 > slots_.size()) grow_index();
    values_.emplace_back();
    remembered_value& value = values_.back();
    value.hash = hash;
    if (!value.set_texts(key, address, path, "")) {
      // No slot refers to the value yet, so removing it is enough.
      values_.pop_back();
      return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at].value != 0) at = (at + 1) & mask;
    slots_[at] = slot{static_cast<std::uint32_t>(values_.size()), tag_of(hash)};
    return &value;
  } catch (const std::bad_alloc&) {
    // The failure may have left a value without a slot; clearing all makes both agree again.
    start_again();
    return nullptr;
  }
}

void value_memory::grow_index() {
  std::vector<slot> grown(slots_.empty() ? 1024 : slots_.size() * 2);
  const std::size_t mask = grown.size() - 1;
  // Rebuilt from the values, since a slot's place depends on the mask.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const std::uint64_t hash = values_[i].hash;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (grown[at].value != 0) at = (at + 1) & mask;
    grown[at] = slot{static_cast<std::uint32_t>(i + 1), tag_of(hash)};
  }
  slots_.swap(grown);
}

int value_memory::context_number(std::string&& context) {
  if (contexts_.size() >= max_values) start_again();
  try {
    const auto [at, added] = contexts_.try_emplace(std::move(context), next_context_);
    if (added) ++next_context_;
    return at->second;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// next_context_ is not reset, so numbers given out earlier are not reused for other contexts.
void value_memory::start_again() {
  values_.clear();
  slots_.clear();
  contexts_.clear();
  ++generation_;
}

}  // namespace corvane
