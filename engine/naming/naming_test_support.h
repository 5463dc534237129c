// Helpers of the save-name tests: options for one layout, a name derived
// with or without a link table, a link recorded as the crawl records it,
// and rows of expected names.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "engine/common/text.h"
#include "engine/naming/save_name.h"
#include "engine/options/command_line.h"
#include "engine/table/link_table.h"

namespace corvane::testing {

// structure is the number of option N, mapped as the option letters map it.
inline mirror_options make_options(int structure, bool short_names = false,
                                   const char* mirror = "") {
  mirror_options o;
  o.structure = structure_of_number(structure);
  o.short_names = short_names;
  (void)copy_text(o.mirror_path, mirror);
  return o;
}

// The save name of (address, path), compared with the whole table when
// one is given.
inline std::string derive(const char* address, const char* path, const mirror_options& o,
                          const link_table* t = nullptr) {
  char out[save_name_size];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(derive_save_name(address, path, out, o, t, t ? t->count : 0), 0);
  return out;
}

// Derives the name and records the link as the crawl does: a name already
// in the table is not added again.
inline std::string record(link_table& t, const mirror_options& o, const char* address,
                          const char* path) {
  const std::string name = derive(address, path, o, &t);
  if (find_by_save_name(t, name.c_str()) == nullptr) {
    link_entry* e = append_entry(t, address, path, name.c_str(), nullptr);
    EXPECT_NE(e, nullptr);
    if (e != nullptr) ++t.count;
  }
  return name;
}

struct name_row {
  const char* address;
  const char* path;
  int structure;
  bool short_names;
  const char* mirror;
  const char* expected;
};

// Control bytes written as \xNN, so that a failure prints readably.
inline std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b >= 127) {
      out += "\\x";
      out += "0123456789abcdef"[b >> 4];
      out += "0123456789abcdef"[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

inline void check_rows(const name_row* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const name_row& r = rows[i];
    EXPECT_EQ(printable(derive(r.address, r.path, make_options(r.structure, r.short_names, r.mirror))),
              printable(r.expected))
        << "address '" << printable(r.address) << "' path '" << printable(r.path)
        << "' N=" << r.structure << " short=" << r.short_names << " mirror '" << r.mirror << "'";
  }
}

}  // namespace corvane::testing
