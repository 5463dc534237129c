// The local index: "index.html" under the mirror directory, listing the
// titles of the first-level pages (those linked from the start page) with
// links to their saved copies.
//
// The scanner calls examine at every position it examines inside a tag of
// a page.  The index is created at the first title found, grows while the
// first-level pages are scanned (the walk reaches all of them before any
// deeper page) and is finished at the first examined position of a deeper
// page.  A crawl that never scans a deeper page (a depth limit of 1, an
// early stop) finishes it when the crawl ends, so that the file is always
// a complete page.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/common/files.h"
#include "engine/record/mirror_options.h"

namespace corvane {

// Titles of this many characters or more are left out of the index.
inline constexpr std::size_t max_index_title = 256;

enum class index_progress : int { failed = -1, open = 0, finished = 1 };

class local_index {
 public:
  // options and max_depth are the crawl's own; options must outlive the
  // index (the crawl's copy of the record), and so must made, with which
  // the index file is created.
  local_index(made_directories& made, const mirror_options& options, int max_depth)
      : made_(&made), options_(&options), max_depth_(max_depth) {}
  local_index(const local_index&) = delete;
  local_index& operator=(const local_index&) = delete;
  // Finishes an index that is still open.
  ~local_index() { finish(); }

  // One examined position pos of body, a page at remaining depth
  // page_depth saved as page_save_name.  Does something only when
  // make_index and priority.html are set and the index is not finished
  // or failed.
  void examine(std::string_view body, std::size_t pos, int page_depth,
               const char* page_save_name);

  // Writes the finishing lines of an index that is open and closes it;
  // an index that did not reach its file whole is reported to the error
  // log as "Unable to save file %s\r\n".  Nothing when no title was ever
  // found (no file was created) or it was finished already.
  void finish();

  [[nodiscard]] index_progress progress() const { return progress_; }
  [[nodiscard]] bool is_created() const { return static_cast<bool>(file_); }

 private:
  [[nodiscard]] bool create();
  void add_title(std::string_view body, std::size_t pos, const char* page_save_name);

  made_directories* made_;
  const mirror_options* options_;
  int max_depth_;
  index_progress progress_ = index_progress::open;
  staged_file file_;  // index.html takes its name when finished
};

}  // namespace corvane
