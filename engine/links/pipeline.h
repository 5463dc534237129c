// The path of one HTML page through the engine.
//
// scan_page walks a received page once (scanner.h) and sends every link
// value it finds through the same stages in a fixed order: normalisation
// and resolution against the page, its base or the applet's code base
// (rewrite.h); the verdict of the acceptance rules and the wizard
// (acceptance.h); the save name and the decision line (recording.h); the
// replacement written into the page copy; and the recording of an accepted
// link at the end of the link table, which is also the crawl's queue.  The
// page copy also receives the page comment, and the crawl's local index is
// called at every position the walk examines.  A whole style sheet goes
// the same way (walk_style_sheet), its values resolved against the sheet's
// own address and judged as page requisites.
//
// Everything the scan changes belongs to the crawl and is passed in: the
// crawl's own copy of the options (the wizard may switch itself to
// automatic), the two filter lists (answers add patterns), the link table
// and the page copy.
#pragma once

#include <string_view>

#include "engine/links/filters.h"
#include "engine/links/page_copy.h"
#include "engine/links/scanner.h"
#include "engine/links/value_memory.h"
#include "engine/record/mirror_options.h"
#include "engine/record/shell_hooks.h"
#include "engine/table/link_table.h"

namespace corvane {

class host_lookups;
struct cache_context;

// The local index's step, supplied by the crawl: called at every position
// the walk examines inside a tag or script, with the walk's state (the
// page's body and cursor).  The crawl knows the page's entry itself.
class page_index_step {
 public:
  virtual ~page_index_step() = default;
  virtual void examine(const scan_state& state) = 0;
};

struct scan_request {
  int page_index = 0;              // the page's entry in the link table
  std::string_view body;           // the received page; read only
  mirror_options* options = nullptr;   // the crawl's copy
  engine_host* host = nullptr;         // asked about links in semi-automatic mode
  host_lookups* lookups = nullptr;     // finds the servers of tested refused links
  const cache_context* transfers = nullptr;  // tests refused https links; may be null
  filter_list* accept_filters = nullptr;
  filter_list* refuse_filters = nullptr;
  link_table* table = nullptr;
  // The rewritten page, allocated by the caller (page_copy::allocate) for
  // every page but the start page; filled only when priority.html is set
  // and the page is not the start page.  May be null otherwise.
  page_copy* copy = nullptr;
  page_index_step* index = nullptr;  // null when no index is built
  // The crawl's memory of link values met before (value_memory.h); null
  // works the same, only slower.
  value_memory* memory = nullptr;
  // body is a whole style sheet rather than a page: walked with
  // walk_style_sheet, its copy filled when priority.other is set (a style
  // sheet is saved as an other file), with no page comment.
  bool style_sheet = false;
};

enum class scan_outcome {
  completed,      // the whole page was walked
  table_full,     // the link table reached its capacity; the crawl must end
  out_of_memory,  // the page copy or an entry could not be allocated
};

// Runs the walk and the pipeline over request.body.  The failures that end
// the crawl have already been reported ("PANIC! ..." on standard output,
// the error log) when they are returned; the crawl then ends as a failure.
[[nodiscard]] scan_outcome scan_page(const scan_request& request);

// The comment put into every rewritten page in front of "</html" and
// "<head>", naming the address the page came from.
void make_page_comment(char* out, std::size_t n, const char* page_address);

}  // namespace corvane
