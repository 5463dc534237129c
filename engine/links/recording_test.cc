#include "engine/links/recording.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "engine/common/text.h"
#include "engine/crawl/link_table.h"
#include "engine/naming/save_name.h"

namespace corvane {
namespace {

// name_link remembers the names it derives.  Whatever happens to the table
// in between (new entries, entries that share a name, cancelled entries),
// the name it gives must be the one that deriving again would give.
TEST(NameLink, GivesWhatDerivingAgainWouldGive) {
  const char* const addresses[] = {"a.example", "A.example", "b.example"};
  const char* const paths[] = {"/x.html",   "/X.html",     "/x-2.html",   "/x.html?v=1",
                               "/x%2Ehtml", "/d/x.html",   "/D/x.html",   "/d/",
                               "/d",        "/x-3.html",   "/y.gif",      "/y.gif?x"};
  const int structures[] = {0, 1, 4, 99, 100};
  std::mt19937 random(20261222);
  int remembered = 0;
  for (int round = 0; round < 300; ++round) {
    mirror_options options;
    options.log = nullptr;
    options.error_log = nullptr;
    options.structure = structures[random() % std::size(structures)];
    options.short_names = static_cast<int>(random() % 4 == 0);
    copy_text(options.mirror_path, random() % 2 ? "m/" : "");
    std::unique_ptr<link_table> table = create_table(1000);
    ASSERT_NE(table, nullptr);
    for (int step = 0; step < 120; ++step) {
      const char* address = addresses[random() % std::size(addresses)];
      const char* path = paths[random() % std::size(paths)];
      char expected[save_name_size];
      (void)derive_save_name(address, path, expected, options, table.get(), table->count);
      char got[save_name_size];
      name_link(options, *table, address, path, verdict::accepted, got);
      ASSERT_STREQ(got, expected) << "round " << round << " step " << step << ": " << address
                                  << path;
      if (!table->index.derived_names.empty()) ++remembered;

      const unsigned action = random() % 10;
      if (action < 5 && find_by_save_name(*table, got) == nullptr) {
        // Recorded as a page would record it.
        ASSERT_NE(append_entry(*table, address, path, got, nullptr), nullptr);
        ++table->count;
      } else if (action == 5) {
        // A retry or a moved page: a second entry holding a held name.
        ASSERT_NE(append_entry(*table, address, path, got, nullptr), nullptr);
        ++table->count;
      } else if (action == 6 && table->count > 0) {
        cancel_entry(*table, static_cast<int>(random() % static_cast<unsigned>(table->count)));
      }
    }
  }
  // The shortcut must have been taken for the comparison to mean much.
  EXPECT_GT(remembered, 10000);
}

// A table named under other options forgets what it remembered.
TEST(NameLink, OtherNamingOptionsDeriveAgain) {
  mirror_options options;
  options.log = nullptr;
  options.error_log = nullptr;
  copy_text(options.mirror_path, "m/");
  std::unique_ptr<link_table> table = create_table(100);
  ASSERT_NE(table, nullptr);
  char name[save_name_size];
  name_link(options, *table, "h", "/d/p.html", verdict::accepted, name);
  ASSERT_NE(append_entry(*table, "h", "/d/p.html", name, nullptr), nullptr);
  ++table->count;
  name_link(options, *table, "h", "/d/p.html", verdict::accepted, name);
  EXPECT_STREQ(name, "m/h/d/p.html");
  options.structure = 1;
  name_link(options, *table, "h", "/d/p.html", verdict::accepted, name);
  EXPECT_STREQ(name, "m/web/p.html");
  copy_text(options.mirror_path, "other/");
  name_link(options, *table, "h", "/d/p.html", verdict::accepted, name);
  EXPECT_STREQ(name, "other/web/p.html");
}

}  // namespace
}  // namespace corvane
