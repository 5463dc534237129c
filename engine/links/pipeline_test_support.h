// A page and its crawl around scan_page, for the tests of the pipeline.
//
// The fixture holds what the crawl would hold for one scan: a link table
// with the start page as entry 0 and the scanned page as entry 1, the two
// filter lists, the crawl's copy of the options (mirror path "m/", site
// structure, detail logging into a temporary file) and the page copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/links/pipeline.h"
#include "engine/record/shell_hooks.h"
#include "engine/table/link_table.h"
#include "tests/support/files.h"

namespace corvane::testing {

class pipeline_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.reset(std::tmpfile());
    error_log_.reset(std::tmpfile());
    ASSERT_TRUE(log_ && error_log_);
    options.log = log_.get();
    options.error_log = error_log_.get();
    options.log_detail = detail_level::debug;
    options.wizard_mode = wizard_level::none;
    options.scope_mode = {scope_rule::everywhere, false};
    copy_text(options.mirror_path, "m/");
    ASSERT_TRUE(accept.allocate(options.max_filters));
    ASSERT_TRUE(refuse.allocate(options.max_filters));
    make_table(options.max_links);
  }

  // Answers the wizard's questions through hooks from now on.
  void use_hooks(const shell_hooks& hooks) { host = std::make_unique<engine_host>(hooks); }

  void make_table(int max_links) {
    table = create_table(max_links);
    ASSERT_TRUE(table);
    add_entry("primary", "/primary", "primary.html", 10, 0);
  }

  int add_entry(const char* address, const char* path, const char* save_name, int depth,
                int scope_root) {
    link_entry* e = append_entry(*table, address, path, save_name, nullptr);
    EXPECT_NE(e, nullptr);
    if (!e) return -1;
    e->depth = depth;
    e->scope_root = scope_root;
    e->referrer = 0;
    return table->count++;
  }

  // Scans body as the page entry page_index (default: a new entry 1 for
  // address and path saved as save_name).
  scan_outcome scan_at(int page_index, const std::string& body) {
    body_ = body;
    EXPECT_TRUE(copy.allocate(body_.size()));
    scan_request request;
    request.page_index = page_index;
    request.body = body_;
    request.options = &options;
    request.host = host.get();
    request.accept_filters = &accept;
    request.refuse_filters = &refuse;
    request.table = table.get();
    request.copy = page_index == 0 ? nullptr : &copy;
    return scan_page(request);
  }

  scan_outcome scan(const std::string& body, const char* address = "h",
                    const char* path = "/d/p.html", const char* save_name = "m/h/d/p.html",
                    int depth = 5) {
    if (table->count == 1) add_entry(address, path, save_name, depth, 0);
    return scan_at(1, body);
  }

  std::string page_copy_text() const { return std::string(copy.text()); }
  std::string log_text() { return read_stream(log_.get()); }
  std::string error_text() { return read_stream(error_log_.get()); }

  // "address path -> save_name" of every entry after the scanned page.
  std::vector<std::string> new_entries(int first = 2) const {
    std::vector<std::string> out;
    for (int i = first; i < table->count; ++i) {
      const link_entry* e = table->entries[static_cast<std::size_t>(i)];
      out.push_back(std::string(e->address) + " " + e->path + " -> " + e->save_name);
    }
    return out;
  }
  const link_entry& entry(int i) const { return *table->entries[static_cast<std::size_t>(i)]; }

  mirror_options options;
  std::unique_ptr<engine_host> host = std::make_unique<engine_host>();
  filter_list accept;
  filter_list refuse;
  std::unique_ptr<link_table> table;
  page_copy copy;

 private:
  std::string body_;
  unique_file log_;
  unique_file error_log_;
};

}  // namespace corvane::testing
