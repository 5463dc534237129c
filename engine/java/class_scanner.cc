#include "engine/java/class_scanner.h"

#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "engine/common/failure_places.h"
#include "engine/common/files.h"
#include "engine/common/text.h"

namespace corvane {
namespace {

constexpr unsigned long class_magic = 0xCAFEBABEUL;
// Magic, minor and major version, pool count.
constexpr long header_size = 10;
// Access flags, this class and superclass after the pool.
constexpr long trailer_size = 6;

[[nodiscard]] bool read_u1(std::FILE* in, int& value) {
  const int c = std::fgetc(in);
  if (c == EOF) return false;
  value = c;
  return true;
}

[[nodiscard]] bool read_u2(std::FILE* in, int& value) {
  unsigned char b[2];
  if (std::fread(b, 1, 2, in) != 2) return false;
  value = (b[0] << 8) | b[1];
  return true;
}

[[nodiscard]] bool read_u4(std::FILE* in, unsigned long& value) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, in) != 4) return false;
  value = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
          (static_cast<unsigned long>(b[2]) << 8) | b[3];
  return true;
}

// Reads and throws away n bytes; false when the stream ends first.  Read
// rather than seek, so that a length pointing past the end is noticed.
[[nodiscard]] bool skip_bytes(std::FILE* in, std::size_t n) {
  unsigned char chunk[512];
  while (n > 0) {
    const std::size_t want = n < sizeof chunk ? n : sizeof chunk;
    if (std::fread(chunk, 1, want, in) != want) return false;
    n -= want;
  }
  return true;
}

// Bytes of a constant that carries no index, and of the entries whose
// first field is not an index; 0 for the rest.
struct fixed_entry {
  int tag;
  const char* label;
  std::size_t skip_before_index;  // bytes in front of the first index
  bool has_index;
  std::size_t skip_after_index;  // bytes after the first index
};

// Tags 15 to 20 are later additions to the format (method handles,
// invokedynamic, modules); any class compiled with a lambda or a string
// concatenation holds some.  Reading them with their real sizes keeps the
// walk in step with the pool instead of reading their bytes as tags.
constexpr fixed_entry fixed_entries[] = {
    {3, "Integer", 4, false, 0},
    {4, "Float", 4, false, 0},
    {5, "Long", 8, false, 0},
    {6, "Double", 8, false, 0},
    {7, "Class", 0, true, 0},
    {8, "String", 0, true, 0},
    {9, "Field Reference", 0, true, 2},
    {10, "Method Reference", 0, true, 2},
    {11, "Interface Method Reference", 0, true, 2},
    {12, "Name and Type", 0, true, 2},
    {15, "Method Handle", 1, true, 0},
    {16, "Method Type", 0, true, 0},
    {17, "Dynamic", 0, true, 2},
    {18, "Invoke Dynamic", 0, true, 2},
    {19, "Module", 0, true, 0},
    {20, "Package", 0, true, 0},
};

[[nodiscard]] bool read_text_entry(std::FILE* in, pool_entry& entry, java_link_list& list) {
  int length = 0;
  if (!read_u2(in, length)) return false;
  const auto n = static_cast<std::size_t>(length);
  if (n >= pool_text_kept_below) {
    // Too long to be a name we follow; its bytes are still consumed so the
    // next entry starts where it should.
    entry.text[0] = '\0';
    return skip_bytes(in, n);
  }
  char bytes[pool_text_kept_below];
  if (n > 0 && std::fread(bytes, 1, n, in) != n) return false;
  // A zero byte inside the text simply ends it.
  copy_text(entry.text, std::string_view(bytes, strnlen(bytes, n)));
  switch (classify_class_text(entry.text)) {
    case 1:
      add_java_link(list, entry.text);
      break;
    case 2:
      add_java_link(list, array_class_file_name(entry.text).c_str());
      break;
    default:
      break;
  }
  return true;
}

[[nodiscard]] bool class_name_is_followed(const char* name) {
  return name[0] != '\0' && name[0] != '[' && std::strstr(name, "java/") == nullptr;
}

}  // namespace

bool read_pool_entry(std::FILE* in, pool_entry& entry, java_link_list& list) {
  if (!read_u1(in, entry.tag)) return false;
  if (entry.tag == pool_tag_text || entry.tag == pool_tag_unicode) {
    return read_text_entry(in, entry, list);
  }
  for (const fixed_entry& kind : fixed_entries) {
    if (kind.tag != entry.tag) continue;
    copy_text(entry.text, kind.label);
    if (!skip_bytes(in, kind.skip_before_index)) return false;
    if (kind.has_index && !read_u2(in, entry.reference)) return false;
    return skip_bytes(in, kind.skip_after_index);
  }
  // An unknown tag has no known size: only the tag is taken.
  return true;
}

int scan_class_file(const char* path, java_link_list& list, std::string* own_name) {
  if (own_name) own_name->clear();
  unique_file in(std::fopen(to_native_path(path).c_str(), "rb"));
  if (!in) return 0;
  unsigned long magic = 0;
  int minor = 0;
  int major = 0;
  int count = 0;
  if (!read_u4(in.get(), magic) || magic != class_magic) return 0;
  if (!read_u2(in.get(), minor) || !read_u2(in.get(), major) || !read_u2(in.get(), count)) {
    return 0;
  }

  // Every slot but the first takes at least its tag byte, so a count above
  // what the file holds cannot be honest; refusing it early also keeps a
  // few bytes from making us allocate some 65 MB of entries.
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return 0;
  const long file_length = std::ftell(in.get());
  if (file_length < header_size + trailer_size ||
      std::fseek(in.get(), header_size, SEEK_SET) != 0) {
    return 0;
  }
  if (count < 1 || count - 1 > file_length - header_size - trailer_size) return 0;

  std::vector<pool_entry> pool;
  try {
    pool.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int i = 1; i < count;) {
    pool_entry& entry = pool[static_cast<std::size_t>(i)];
    if (!read_pool_entry(in.get(), entry, list)) return 0;
    i += (entry.tag == pool_tag_long || entry.tag == pool_tag_double) ? 2 : 1;
  }

  int access_flags = 0;
  int this_class = 0;
  int super_class = 0;
  if (!read_u2(in.get(), access_flags) || !read_u2(in.get(), this_class) ||
      !read_u2(in.get(), super_class)) {
    return 0;
  }
  // Only java/lang/Object has no superclass (index 0).
  if (this_class < 1 || this_class >= count || super_class >= count) return 0;
  if (own_name) {
    const pool_entry& self = pool[static_cast<std::size_t>(this_class)];
    if (self.tag == pool_tag_class && self.reference > 0 && self.reference < count) {
      const pool_entry& name = pool[static_cast<std::size_t>(self.reference)];
      if (name.tag == pool_tag_text || name.tag == pool_tag_unicode) *own_name = name.text;
    }
  }

  for (int i = 1; i < count; ++i) {
    const pool_entry& entry = pool[static_cast<std::size_t>(i)];
    if (entry.tag != pool_tag_class) continue;
    const int name_index = entry.reference;
    if (name_index >= count) return 0;
    // The class itself is being saved already; its index names a Class
    // slot, so it is compared with the slot, not the name.  The superclass
    // is followed like any other class: an applet's own base class in its
    // package is needed to run it (java/ ones are left out below).
    if (i == this_class) continue;
    const pool_entry& name = pool[static_cast<std::size_t>(name_index)];
    // A name index that points at anything but a kept text (a label, the
    // empty slot 0, a discarded long text) names no class.
    if (name.tag != pool_tag_text && name.tag != pool_tag_unicode) continue;
    if (!class_name_is_followed(name.text)) continue;
    char file_name[pool_text_size + 8];
    const int written = std::snprintf(file_name, sizeof file_name, "%s.class", name.text);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof file_name) continue;
    add_java_link(list, file_name);
  }
  return 1;
}

int classify_class_text(const char* text) {
  static constexpr const char* media[] = {".gif", ".jpg", ".jpeg", ".au"};
  for (const char* extension : media) {
    if (std::strstr(text, extension) != nullptr) return 1;
  }
  if (std::strncmp(text, "[L", 2) == 0 && std::strstr(text, "java/") == nullptr) return 2;
  return 0;
}

std::string array_class_file_name(const char* descriptor) {
  if (descriptor[0] != '[' || descriptor[1] == '\0') return {};
  const char* start = descriptor + 2;
  const char* end = std::strchr(start, ';');
  if (end == nullptr || end == start) return {};
  std::string name(start, static_cast<std::size_t>(end - start));
  name += ".class";
  return name;
}

void add_java_link(java_link_list& list, const char* name) {
  if (name[0] == '\0') return;
  const std::size_t name_length = std::strlen(name);
  // A name and its "&" must fit whole: a cut name would name another file.
  if (list.length >= java_link_list_limit ||
      name_length + 1 > java_link_list_size - 1 - list.length) {
    std::printf("PANIC! Too many Java files during parsing [%d]\n", place_java_list_full);
    // Back to at most the limit, but only at the end of a whole name, so
    // that what is kept can still be used.
    std::size_t keep = list.length < java_link_list_limit ? list.length : java_link_list_limit;
    while (keep > 0 && list.text[keep - 1] != '&') --keep;
    list.text[keep] = '\0';
    list.length = keep;
    return;
  }
  std::memcpy(list.text + list.length, name, name_length);
  list.length += name_length;
  list.text[list.length++] = '&';
  list.text[list.length] = '\0';
}

}  // namespace corvane
