// Test support: class files built byte by byte, and a temporary directory.
//
// class_builder lays out a constant pool entry by entry, hands back each
// entry's slot index (Long and Double take two) and writes the file with
// any magic number, pool count or trailer, so tests can describe exactly
// the class file, honest or broken, that a case needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace corvane::testing_support {

class class_builder {
 public:
  void u1(int v) { bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF)); }
  void u2(int v) {
    u1(v >> 8);
    u1(v);
  }
  void u4(std::uint32_t v) {
    u2(static_cast<int>(v >> 16));
    u2(static_cast<int>(v & 0xFFFF));
  }

  // Pool entries; each returns its slot index.
  int text(std::string_view s, int tag = 1) {
    u1(tag);
    u2(static_cast<int>(s.size()));
    for (char c : s) u1(static_cast<unsigned char>(c));
    return next_slot_++;
  }
  int class_ref(int name_index) { return one_index(7, name_index); }
  int string_ref(int text_index) { return one_index(8, text_index); }
  int integer(std::uint32_t v) {
    u1(3);
    u4(v);
    return next_slot_++;
  }
  int long_const(std::uint32_t high, std::uint32_t low, int tag = 5) {
    u1(tag);
    u4(high);
    u4(low);
    const int slot = next_slot_;
    next_slot_ += 2;
    return slot;
  }
  int method_ref(int class_index, int name_type_index) {
    u1(10);
    u2(class_index);
    u2(name_type_index);
    return next_slot_++;
  }
  int name_and_type(int name_index, int type_index) {
    u1(12);
    u2(name_index);
    u2(type_index);
    return next_slot_++;
  }
  int method_handle(int kind, int reference) {
    u1(15);
    u1(kind);
    u2(reference);
    return next_slot_++;
  }
  int method_type(int descriptor) { return one_index(16, descriptor); }
  int invoke_dynamic(int bootstrap, int name_type_index) {
    u1(18);
    u2(bootstrap);
    u2(name_type_index);
    return next_slot_++;
  }
  // Raw bytes inside the pool area (for broken files).
  void raw(std::initializer_list<int> values) {
    for (int v : values) u1(v);
  }

  int next_slot() const { return next_slot_; }

  // The whole file: header with the pool count (next slot unless given),
  // the pool, the trailer and empty interface, field, method and
  // attribute tables.
  std::vector<std::uint8_t> build(int this_class, int super_class,
                                  std::uint32_t magic = 0xCAFEBABEu, int count = -1) const {
    class_builder out;
    out.u4(magic);
    out.u2(0);   // minor version
    out.u2(50);  // major version
    out.u2(count < 0 ? next_slot_ : count);
    out.bytes_.insert(out.bytes_.end(), bytes_.begin(), bytes_.end());
    out.u2(0x21);  // public, super
    out.u2(this_class);
    out.u2(super_class);
    for (int i = 0; i < 4; ++i) out.u2(0);
    return out.bytes_;
  }

 private:
  int one_index(int tag, int index) {
    u1(tag);
    u2(index);
    return next_slot_++;
  }

  std::vector<std::uint8_t> bytes_;
  int next_slot_ = 1;
};

// A fresh directory, removed with everything in it when the object goes,
// named the engine's way: with a final "/".
class temp_dir {
 public:
  bool ok() const { return !dir_.path().empty(); }
  // The directory in engine form, ending with "/".
  std::string path() const { return dir_.path().string() + "/"; }

  // Writes bytes to name under the directory; returns the full path.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string full = path() + name;
    testing::make_file(full, std::string(bytes.begin(), bytes.end()));
    return full;
  }

 private:
  testing::temp_dir dir_{"corvane-java"};
};

}  // namespace corvane::testing_support
