// Fuzzes save-name derivation and relative links.  The input is a few
// lines: the first byte picks the layout, short names and mirror path;
// each line is "address<TAB>path".  Every line is derived and recorded in
// one table, so the collision search runs too.  A name must fit its
// buffer, begin with the mirror path and never lead above it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/naming/relative_link.h"
#include "engine/naming/save_name.h"
#include "engine/options/command_line.h"
#include "engine/table/link_table.h"

namespace {

bool stays_inside(std::string_view rest, bool mirror_empty) {
  if (mirror_empty && !rest.empty() && rest[0] == '/') return false;
  int depth = 0;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view c = rest.substr(0, slash);
    if (c == "..") {
      if (--depth < 0) return false;
    } else if (!c.empty() && c != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  if (size == 0) return 0;
  static const int layouts[] = {0, 100, 1, 2, 3, 4, 5, 99, 101, 102, 103, 104, 105, 199, 1003, 7};
  static const char* mirrors[] = {"", "m/", "a/b/", "./x/"};
  mirror_options o;
  o.structure = structure_of_number(layouts[data[0] & 15]);
  o.short_names = ((data[0] >> 4) & 1) != 0;
  const char* mirror = mirrors[(data[0] >> 5) & 3];
  (void)copy_text(o.mirror_path, mirror);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto table = create_table(64);
  if (!table) return 0;
  char previous[save_name_size] = "";
  std::size_t start = 0;
  while (start <= input.size() && table->count < 50) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string line(input.substr(start, end - start));
    start = end + 1;
    const std::size_t tab = line.find('\t');
    const std::string address = tab == std::string::npos ? "h" : line.substr(0, tab);
    const std::string path = tab == std::string::npos ? line : line.substr(tab + 1);

    char name[save_name_size];
    (void)derive_save_name(address.c_str(), path.c_str(), name, o, table.get(), table->count);
    const std::size_t len = strnlen(name, sizeof name);
    if (len >= sizeof name) std::abort();
    // The engine sees C texts: an embedded zero byte ends them.
    const bool root = address.c_str()[0] == '\0' && std::strcmp(path.c_str(), "primary") == 0;
    if (!root) {
      if (std::strncmp(name, mirror, std::strlen(mirror)) != 0) std::abort();
      if (!stays_inside(std::string_view(name + std::strlen(mirror)), mirror[0] == '\0')) {
        std::abort();
      }
    }
    char link[relative_link_size];
    (void)make_relative_link(link, name, previous);
    if (strnlen(link, sizeof link) >= sizeof link) std::abort();
    (void)copy_text(previous, name);

    if (find_by_save_name(*table, name) == nullptr) {
      link_entry* e = append_entry(*table, address.c_str(), path.c_str(), name, nullptr);
      if (e == nullptr) break;
      ++table->count;
    }
    if (end == input.size()) break;
  }
  return 0;
}
