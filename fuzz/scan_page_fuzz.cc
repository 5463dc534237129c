// scan_page on arbitrary pages: no crash, no sanitizer report, a page copy
// that is complete, and no save name outside the mirror path.
//
// The first byte picks the options (relative or kept links, pages kept or
// not, the automatic wizard, the start page, a local page); the rest is
// the page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/common/text.h"
#include "engine/links/filters.h"
#include "engine/links/page_copy.h"
#include "engine/links/pipeline.h"
#include "engine/record/mirror_options.h"
#include "engine/table/link_table.h"

namespace {

using namespace corvane;

// A save name stays under the mirror path: it begins with it and no
// component of the rest is "..".
bool inside_mirror(const char* name, const char* mirror) {
  const std::size_t n = std::strlen(mirror);
  if (std::strncmp(name, mirror, n) != 0) return false;
  std::string_view rest(name + n);
  if (!rest.empty() && rest[0] == '/') return false;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

bool contains_nocase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (starts_with_nocase(text.substr(i), word) != 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);

  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  options.link_mode = (mode & 1) ? link_form::as_written : link_form::relative;
  // Other files only, or pages first and then the other files.
  options.priority = {.html = (mode & 2) == 0, .other = true, .html_first = (mode & 2) == 0};
  options.wizard_mode = (mode & 4) ? wizard_level::automatic : wizard_level::none;
  options.scope_mode = {scope_rule::everywhere, false};
  options.dir_moves = {.down = true, .up = (mode & 64) == 0};
  options.max_links = 64;
  copy_text(options.mirror_path, "m/");
  const bool start_page = (mode & 8) != 0;
  const bool local_page = (mode & 16) != 0;

  filter_list accept;
  filter_list refuse;
  if (!accept.allocate(32) || !refuse.allocate(32)) return 0;
  if (mode & 32) (void)refuse.add("*.gif");
  std::unique_ptr<link_table> table = create_table(options.max_links);
  if (!table) return 0;
  link_entry* start = append_entry(*table, "primary", "/primary", "primary.html", nullptr);
  if (!start) return 0;
  start->depth = 3;
  table->count = 1;
  link_entry* entry = local_page
                          ? append_entry(*table, "$", "/tmp/d/p.html", "m/localhost/tmp/d/p.html", nullptr)
                          : append_entry(*table, "h", "/d/p.html", "m/h/d/p.html", nullptr);
  if (!entry) return 0;
  entry->depth = 2;
  table->count = 2;

  page_copy copy;
  if (!copy.allocate(page.size())) return 0;
  scan_request request;
  request.page_index = start_page ? 0 : 1;
  request.body = page;
  request.options = &options;
  request.accept_filters = &accept;
  request.refuse_filters = &refuse;
  request.table = table.get();
  request.copy = start_page ? nullptr : &copy;
  const scan_outcome outcome = scan_page(request);

  for (int i = 2; i < table->count; ++i) {
    const link_entry* e = table->entries[static_cast<std::size_t>(i)];
    if (!inside_mirror(e->save_name, options.mirror_path)) {
      std::fprintf(stderr, "save name outside the mirror: %s\n", e->save_name);
      std::abort();
    }
    // Only local pages and the start page may bring in local files.
    if (std::strcmp(e->address, "$") == 0 && !local_page && !start_page) {
      std::fprintf(stderr, "local file from a web page: %s\n", e->path);
      std::abort();
    }
  }
  // Links kept as written and pages not kept leave nothing to rewrite: the
  // copy is the page or empty.
  if (outcome == scan_outcome::completed && !start_page) {
    if (options.priority.html && options.link_mode == link_form::as_written &&
        options.wizard_mode == wizard_level::none && options.dir_moves.down &&
        options.dir_moves.up && !contains_nocase(page, "<head>") &&
        !contains_nocase(page, "</html") && !contains_nocase(page, "base") &&
        !contains_nocase(page, "applet")) {
      if (copy.text() != page) std::abort();
    }
    if (!options.priority.html && copy.length() != 0) std::abort();
  }
  return 0;
}
