#include "engine/table/link_table.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/common/text.h"

namespace corvane {
namespace {

// The size the memory-failure line names; kept as the figure users and
// log readers know.
constexpr int reallocation_figure = 10240040;

std::size_t text_room(std::size_t length) { return (length / 4) * 4 + 8; }

std::size_t stored_length(const char* text) {
  return text == nullptr ? 0 : strnlen(text, max_entry_text);
}

// Copies length bytes of text to the start of its room; the room comes
// zero-filled from the block, so the terminator is already there.
char* place_text(char*& cursor, const char* text, std::size_t length) {
  char* start = cursor;
  if (length > 0) std::memcpy(start, text, length);
  cursor += text_room(length);
  return start;
}

bool holds_name(const link_entry* e, std::string_view name, bool fold) {
  if (e == nullptr || e->save_name == nullptr || e->save_name_length < 0 ||
      static_cast<std::size_t>(e->save_name_length) != name.size()) {
    return false;
  }
  // Only a text of exactly name's length can match; strnlen stops at the
  // terminator, so a text shorter than its recorded length is never read
  // past it, and the comparisons below stay inside the text.
  const char* s = e->save_name;
  if (strnlen(s, name.size() + 1) != name.size()) return false;
  // The exact comparison settles nearly every lookup, folded or not.
  if (name.empty() || std::memcmp(s, name.data(), name.size()) == 0) return true;
  if (!fold) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (to_lower_ascii(s[i]) != to_lower_ascii(name[i])) return false;
  }
  return true;
}

// The newest entry below count on the name chain from node on that holds
// name (letter case ignored when fold is true), -1 when none.
int newest_holder_from(const link_table& table, int node, std::string_view name, int count,
                       bool fold) {
  const hash_chain_index& idx = table.index.by_folded_name;
  for (int n = node; n >= 0; n = idx.next(n)) {
    const int i = idx.entry_of(n);
    if (i >= count) continue;
    if (holds_name(table.entries[static_cast<std::size_t>(i)], name, fold)) return i;
  }
  return -1;
}

bool same_text_nocase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  const std::string_view av(a);
  return av.size() == b.size() && (b.empty() || equal_nocase(av, b) != 0);
}

}  // namespace

std::unique_ptr<link_table> create_table(int max_links) {
  const int capacity = max_links < min_table_capacity + 1 ? min_table_capacity : max_links;
  try {
    auto table = std::make_unique<link_table>();
    // The room is reserved, not filled: the pages of pointers a crawl
    // never reaches then take no memory.
    table->entries.reserve(static_cast<std::size_t>(capacity));
    table->capacity = capacity;
    return table;
  } catch (const std::bad_alloc&) {
    std::printf("PANIC! : Not enough memory [%d]\n", place_create_table);
    return nullptr;
  }
}

bool check_room_for_link(const link_table& table, std::FILE* error_log) {
  if (table.count + 1 < table.capacity - 4) return true;
  std::printf("PANIC! : Too many URLs [%d]\n", place_too_many_urls);
  if (error_log != nullptr) {
    std::fprintf(error_log, "\nToo many URLs, giving up..(>%d)\r\n", table.capacity);
  }
  return false;
}

link_entry* append_entry(link_table& table, const char* address, const char* path,
                         const char* save_name, const char* codebase) {
  if (table.count < 0 || table.count >= table.capacity ||
      static_cast<std::size_t>(table.count) > table.entries.size()) {
    return nullptr;
  }
  const std::size_t address_len = stored_length(address);
  const std::size_t path_len = stored_length(path);
  const std::size_t name_len = stored_length(save_name);
  const std::size_t codebase_len = stored_length(codebase);
  std::size_t need = sizeof(link_entry) + text_room(address_len) + text_room(path_len) +
                     text_room(name_len);
  if (codebase_len > 0) need += text_room(codebase_len);

  // Rooms are multiples of 4 bytes but an entry holds pointers, so its
  // start is moved to the next boundary of its alignment.
  constexpr std::size_t align = alignof(link_entry);
  std::size_t pad = 0;
  if (table.pool_next != nullptr) {
    const auto at = reinterpret_cast<std::uintptr_t>(table.pool_next);
    pad = (align - at % align) % align;
  }
  try {
    char* start = nullptr;
    int block_start = 0;
    if (table.pool_next != nullptr && table.pool_left >= pad + need) {
      start = table.pool_next + pad;
      table.pool_left -= pad + need;
    } else {
      // The rest of the previous block stays empty for good.
      table.blocks.push_back(std::make_unique<char[]>(pool_block_size));
      start = table.blocks.back().get();
      block_start = 1;
      table.pool_left = pool_block_size - need;
    }
    table.pool_next = start + need;

    auto* e = new (start) link_entry{};
    e->block_start = block_start;
    char* cursor = start + sizeof(link_entry);
    e->address = place_text(cursor, address, address_len);
    e->path = place_text(cursor, path, path_len);
    e->save_name = place_text(cursor, save_name, name_len);
    e->codebase = codebase_len > 0 ? place_text(cursor, codebase, codebase_len) : nullptr;
    e->save_name_length = static_cast<int>(name_len);

    const int at = table.count;
    const std::string_view name(e->save_name, name_len);
    // The older entries of the name's chain are the ones a look-up before
    // the add would have walked; taking them from the add saves the probe.
    const int older = table.index.by_folded_name.add(hash_text(name, true), at);
    // An entry placed before and never counted gives its place.
    if (static_cast<std::size_t>(at) < table.entries.size()) {
      table.entries[static_cast<std::size_t>(at)] = e;
    } else {
      table.entries.push_back(e);
    }
    // A second holder of a held name changes what the collision search
    // answers for that name.
    if (newest_holder_from(table, older, name, at, true) >= 0) ++table.index.name_epoch;
    table.index.by_document.add(document_hash(e->address, e->path), at);
    return e;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void report_table_memory_failure(int place, std::FILE* error_log) {
  std::printf("PANIC! : Not enough memory [%d]\n", place);
  if (error_log != nullptr) {
    std::fprintf(error_log, "Not enough memory, can not re-allocate %d bytes\r\n",
                 reallocation_figure);
  }
}

link_entry* find_by_save_name(const link_table& table, const char* save_name) {
  if (save_name == nullptr) return nullptr;
  const std::string_view name(save_name);
  const int i = newest_holder_from(table, table.index.by_folded_name.head(hash_text(name, true)),
                                   name, table.count, false);
  return i < 0 ? nullptr : table.entries[static_cast<std::size_t>(i)];
}

int newest_name_holder(const link_table& table, std::string_view full_name, int count) {
  if (count > table.count) count = table.count;
  return newest_holder_from(table, table.index.by_folded_name.head(hash_text(full_name, true)),
                            full_name, count, true);
}

void find_documents(const link_table& table, std::string_view address, std::string_view path,
                    int count, std::vector<int>& out) {
  if (count > table.count) count = table.count;
  const hash_chain_index& idx = table.index.by_document;
  int last = -1;
  for (int n = idx.head(document_hash(address, path)); n >= 0; n = idx.next(n)) {
    const int i = idx.entry_of(n);
    if (i >= count || i == last) continue;
    const link_entry* e = table.entries[static_cast<std::size_t>(i)];
    if (e != nullptr && same_text_nocase(e->address, address) && same_text_nocase(e->path, path)) {
      out.push_back(i);
      last = i;
    }
  }
}

void cancel_entry(link_table& table, int index) {
  if (index < 0 || index >= table.count) return;
  link_entry* e = table.entries[static_cast<std::size_t>(index)];
  if (e == nullptr) return;
  // Every address room holds at least 8 bytes.
  e->address[0] = '!';
  e->address[1] = '\0';
  e->save_name_length = -1;
  ++table.index.hide_generation;
  ++table.index.name_epoch;
}

void release_table(link_table& table) {
  table.index.clear();
  table.entries.clear();
  table.entries.shrink_to_fit();
  table.blocks.clear();
  table.blocks.shrink_to_fit();
  table.pool_next = nullptr;
  table.pool_left = 0;
  table.count = 0;
  table.capacity = 0;
}

}  // namespace corvane
