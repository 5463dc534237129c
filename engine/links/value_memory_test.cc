#include "engine/links/value_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/crawl/start_page.h"
#include "engine/links/filters.h"
#include "engine/links/page_copy.h"
#include "engine/links/pipeline.h"
#include "engine/options/command_line.h"
#include "engine/table/link_table.h"

namespace corvane {
namespace {

// The same small crawl, page by page, once with the value memory and once
// without: every page copy and every entry of the link table must come
// out the same, while the filter lists grow, the wizard changes its mode
// and entries are cancelled or share names between the pages.

// Link values of every shape the pipeline treats differently.
const char* const link_pool[] = {
    "x.html",         "../x.html",        "/d/x.html",        "http://h/d/y.html",
    "http://H/d/y.html", "http://other.org/z.html", "y.gif",  "x.html?v=1",
    "x%2Ehtml",       "#top",             "x.html#part",      "mailto:a@b.c",
    "javascript:go()", "../../../up.html", "X.HTML",          "e/",
    "",               "e/../x.html",      "//cdn.org/s.css",  "data:image/png;base64,AA",
    "a b.html",       "q\"uote.html",     "file:///etc/passwd", "e/deep/p.html",
    "/D/x.html",      "x-2.html",         "http://h/",        "up/../../x.html"};

struct crawl_result {
  std::vector<std::string> copies;
  std::vector<std::string> entries;
};

std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// The page a path serves: fixed by the path and the seed, so that both
// runs are served the same.
std::string page_for(const std::string& path, std::uint32_t seed) {
  std::uint32_t h = seed;
  for (char c : path) h = mix(h ^ static_cast<unsigned char>(c));
  std::string page = "<html><head><title>t</title>";
  if (h % 7 == 0) page += "<base href=\"http://h/d/e/\">";
  page += "</head><body>\n";
  const int links = 10 + static_cast<int>(h % 25);
  for (int i = 0; i < links; ++i) {
    h = mix(h + static_cast<std::uint32_t>(i));
    const char* link = link_pool[h % std::size(link_pool)];
    page += (h >> 8) % 3 == 0 ? "<img src=\"" : "<a href=\"";
    page += link;
    page += "\">x</a> ";
    if ((h >> 12) % 4 == 0) page += "<a href=\"" + std::string(link) + "\">again</a>\n";
  }
  page += "</body></html>\n";
  return page;
}

crawl_result crawl(bool with_memory, std::uint32_t seed, int structure, link_form link_mode) {
  crawl_result result;
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  options.structure = structure_of_number(structure);
  options.link_mode = link_mode;
  options.wizard_mode = wizard_level::automatic;
  copy_text(options.mirror_path, "m/");
  filter_list accept;
  filter_list refuse;
  if (!accept.allocate(options.max_filters) || !refuse.allocate(options.max_filters)) {
    ADD_FAILURE() << "no memory";
    return result;
  }
  std::unique_ptr<link_table> table = create_table(5000);
  link_entry* root = append_entry(*table, "primary", "/primary", "primary.html", nullptr);
  if (!root) return result;
  root->depth = 20;
  table->count = 1;
  value_memory memory;

  const char url_list[] = "h/d/index.html +other.org/*";
  add_url_list_filters(url_list, accept, refuse, options.refuse_by_default);
  char start_page[start_page_size];
  const std::size_t start_length = build_start_page(url_list, start_page, sizeof start_page, options);
  scan_request start;
  start.page_index = 0;
  start.body = std::string_view(start_page, start_length);
  start.options = &options;
  start.accept_filters = &accept;
  start.refuse_filters = &refuse;
  start.table = table.get();
  start.memory = with_memory ? &memory : nullptr;
  if (scan_page(start) != scan_outcome::completed) {
    ADD_FAILURE() << "start page";
    return result;
  }

  for (int i = 1; i < table->count && i < 150; ++i) {
    // What a crawl does between pages: patterns added, the wizard
    // switched, entries cancelled, a retry holding a name again.
    if (i == 15) refuse.add("h/d/e/*");
    if (i == 25) accept.add("h/*.gif");
    if (i == 35) options.wizard_mode = wizard_level::none;
    if (i == 45) options.wizard_mode = wizard_level::automatic;
    if (i % 20 == 10) cancel_entry(*table, i - 3);
    if (i % 30 == 20) {
      const link_entry& again = *table->entries[static_cast<std::size_t>(i - 1)];
      if (again.save_name_length >= 0) {
        link_entry* retry = append_entry(*table, again.address, again.path, again.save_name, nullptr);
        if (retry) {
          retry->depth = again.depth;
          ++table->count;
        }
      }
    }
    const link_entry& entry = *table->entries[static_cast<std::size_t>(i)];
    if (entry.save_name_length < 0 || entry.depth <= 0) continue;
    const std::string page = page_for(std::string(entry.address) + entry.path, seed);
    page_copy copy;
    if (!copy.allocate(page.size())) return result;
    scan_request request = start;
    request.page_index = i;
    request.body = page;
    request.copy = &copy;
    if (scan_page(request) != scan_outcome::completed) {
      ADD_FAILURE() << "page " << i;
      return result;
    }
    result.copies.emplace_back(copy.text());
  }
  for (int i = 0; i < table->count; ++i) {
    const link_entry& e = *table->entries[static_cast<std::size_t>(i)];
    result.entries.push_back(std::string(e.address) + " " + e.path + " -> " + e.save_name + " " +
                             std::to_string(e.depth) + " " + std::to_string(e.scope_root));
  }
  return result;
}

TEST(ValueMemory, CrawlComesOutAsWithoutIt) {
  struct variant {
    int structure;  // the number of option N
    link_form link_mode;
  };
  const variant variants[] = {{0, link_form::relative},
                              {1, link_form::relative},
                              {0, link_form::as_written},
                              {4, link_form::relative}};
  for (const variant& v : variants) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("structure " + std::to_string(v.structure) + " link mode " +
                   std::to_string(static_cast<int>(v.link_mode)) + " seed " +
                   std::to_string(seed));
      const crawl_result plain = crawl(false, seed, v.structure, v.link_mode);
      const crawl_result remembered = crawl(true, seed, v.structure, v.link_mode);
      // A crawl that stops at once would compare nothing.
      ASSERT_GT(plain.copies.size(), 10u);
      ASSERT_EQ(remembered.copies.size(), plain.copies.size());
      for (std::size_t i = 0; i < plain.copies.size(); ++i) {
        ASSERT_EQ(remembered.copies[i], plain.copies[i]) << "copy of page " << i;
      }
      EXPECT_EQ(remembered.entries, plain.entries);
    }
  }
}

// The memory finds what it was given under the same key, never under
// another, and past max_values it starts again empty, with new context
// numbers.
TEST(ValueMemory, FindsItsValuesAndStartsAgainWhenFull) {
  value_memory memory;
  const int first_context = memory.context_number("page context");
  EXPECT_EQ(memory.context_number("page context"), first_context);
  EXPECT_NE(memory.context_number("other context"), first_context);
  const std::uint64_t generation = memory.generation();

  const auto key_of = [](std::size_t i) { return "value " + std::to_string(i); };
  for (std::size_t i = 0; i < value_memory::max_values; ++i) {
    // Equal hashes for neighbours: the keys must tell them apart.
    remembered_value* added = memory.add(key_of(i), i / 2);
    ASSERT_NE(added, nullptr) << i;
    ASSERT_TRUE(added->set_texts(key_of(i), "h", "/p" + std::to_string(i), "r"));
  }
  for (std::size_t i = 0; i < value_memory::max_values; i += 997) {
    const remembered_value* found = memory.find(key_of(i), i / 2);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->path(), "/p" + std::to_string(i));
    EXPECT_EQ(found->replacement_text(), "r");
    EXPECT_EQ(memory.find(key_of(i + 1), i / 2 + 7), nullptr);
  }
  EXPECT_EQ(memory.find("never added", 5), nullptr);
  // Hashes that place a value in the same slot but differ above it: the
  // value is found under its own hash only.
  for (const std::uint64_t high : {1ull << 32, 1ull << 63, 0xFFFFFFFF00000000ull}) {
    EXPECT_EQ(memory.find(key_of(4), 2 | high), nullptr) << high;
  }
  ASSERT_NE(memory.find(key_of(4), 2), nullptr);

  EXPECT_EQ(memory.add("one too many", 1), nullptr);
  EXPECT_NE(memory.generation(), generation);
  EXPECT_EQ(memory.find(key_of(0), 0), nullptr);
  EXPECT_NE(memory.add("after", 3), nullptr);
  EXPECT_NE(memory.context_number("page context"), first_context);
}

}  // namespace
}  // namespace corvane
