// The link table: every link the crawl has accepted, in acceptance order.
//
// The crawl loop walks the table from entry 0 to its end, so the table is
// both the record of known links and the queue of what is still to be
// fetched.  Entries are never removed or reordered; a cancelled entry keeps
// its place with the address "!" and save_name_length -1.  Entries and
// their texts live in pool blocks of 256000 bytes that the table owns, so
// an entry keeps its address while the table grows and one allocation
// serves hundreds of entries.  Beside the entries the table keeps hash
// indexes (link_index.h) through which find_by_save_name and the save-name
// collision search find the same entries a scan from the newest entry back
// would find, without the scan.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/common/failure_places.h"
#include "engine/table/link_index.h"

namespace corvane {

inline constexpr std::size_t pool_block_size = 256000;
// Smallest capacity; smaller max_links values are raised to it.
inline constexpr int min_table_capacity = 32;
// Longest text an entry stores; longer texts are cut.
inline constexpr std::size_t max_entry_text = 1023;

// The place numbers of its failure messages are in failure_places.h.

// One accepted link.  The texts sit in the same pool block right after
// the fixed fields, each in a room of (length / 4) * 4 + 8 bytes, so a
// caller may overwrite a text in place with anything not longer (the
// cancelled address "!" always fits).
struct link_entry {
  int block_start;       // 1 for the first entry of a pool block
  int depth;             // remaining link depth; -1 put off to the second pass
  int scope_root;        // entry whose path anchors the directory rules
  int referrer;          // entry on which the link was found
  int retries_left;      // further attempts after a failed transfer
  int save_name_length;  // length of save_name; -1 hides the entry
  char* address;         // host part, "$" for a local file, "!" cancelled
  char* path;            // path part, beginning with "/"
  char* save_name;       // local name under mirror_path
  char* codebase;        // applet code base of a class reference, or null
};

struct link_table {
  link_table() = default;
  link_table(const link_table&) = delete;
  link_table& operator=(const link_table&) = delete;

  // Room for capacity pointers; entries[i] is valid for i < count (and
  // at count, an entry placed by append_entry but not yet counted).
  std::vector<link_entry*> entries;
  int count = 0;
  int capacity = 0;  // max_links, at least min_table_capacity

  // The pool.  pool_next is the first free byte of the current block and
  // pool_left the bytes left in it; both start empty, so the first entry
  // opens the first block.
  char* pool_next = nullptr;
  std::size_t pool_left = 0;
  std::vector<std::unique_ptr<char[]>> blocks;

  // Lookup structures, maintained by append_entry.  Mutable because the
  // collision search, which only reads the table, keeps its suffix memos
  // here.
  mutable link_index index;
};

// Allocates a table for max_links entries (values below 33 become 32)
// with every pointer null.  On memory failure prints "PANIC! : Not enough
// memory [1551]" on standard output and returns null.
[[nodiscard]] std::unique_ptr<link_table> create_table(int max_links);

// The capacity rule for a link about to be recorded: when count + 1 is at
// least capacity - 4, prints "PANIC! : Too many URLs [3847]" on standard
// output, writes "\nToo many URLs, giving up..(>capacity)" to error_log
// (when not null) and returns false; the crawl then ends as a failure.
// Otherwise returns true.  The table so never holds more than capacity - 5
// entries through recorded links.
[[nodiscard]] bool check_room_for_link(const link_table& table, std::FILE* error_log);

// Places a new entry at index count with copies of the four texts (each
// cut to max_entry_text characters; an empty or null codebase is stored as
// null) and indexes it, then returns it.  The caller fills depth,
// scope_root, referrer and retries_left and then increases count.  Returns
// null when no pool block can be obtained (report it with
// report_table_memory_failure) or when the pointer array is full: appends
// that skip check_room_for_link (retries, moved pages, class references)
// still never write past the end.
[[nodiscard]] link_entry* append_entry(link_table& table, const char* address,
                                       const char* path, const char* save_name,
                                       const char* codebase);

// The memory failure of an append: "PANIC! : Not enough memory [place]" on
// standard output and "Not enough memory, can not re-allocate 10240040
// bytes" in error_log (when not null).
void report_table_memory_failure(int place, std::FILE* error_log);

// The newest counted entry whose save_name_length and save_name equal
// save_name (letter case counts), or null.  Hidden entries never match.
[[nodiscard]] link_entry* find_by_save_name(const link_table& table, const char* save_name);

// Cancels entry index: its address becomes "!" and its save_name_length -1,
// so it is never fetched or matched again and its name is free for later
// links.  Cancelling through this function (rather than writing the two
// fields directly, which lookups also tolerate) lets the collision search
// reuse the freed name exactly as a full scan would.
void cancel_entry(link_table& table, int index);

// The newest entry below count that holds full_name as its save name,
// ASCII case ignored, with a matching save_name_length; -1 when none.
// Used by the collision search of derive_save_name.
[[nodiscard]] int newest_name_holder(const link_table& table, std::string_view full_name,
                                     int count);

// Appends to out the indices below count of the entries whose address
// and path equal address and path, ASCII case ignored, newest first.
void find_documents(const link_table& table, std::string_view address, std::string_view path,
                    int count, std::vector<int>& out);

// Releases every pool block, the pointer array and the indexes; count and
// capacity become 0.  The destructor does the same; this is the explicit
// release at the end of a crawl.  The table must not be used afterwards.
void release_table(link_table& table);

}  // namespace corvane
