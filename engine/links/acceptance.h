// Link acceptance: the verdict on every resolved link, and the wizard.
//
// A resolved link is accepted (fetched, and the saved page points to the
// local copy) or refused (nothing is fetched, the saved page points to the
// web address).  The rules run in a fixed order: the file type, the
// directory rules for links on the page's own host, the scope for links to
// other hosts, the "near" rule, and, when the wizard is on, the two filter
// lists, the refusal of non-pages by default, the start-page rule and the
// question to the user in semi-automatic mode.  A refused link may be
// tested on its server with a HEAD request, which can move it.  A page
// requisite (judged_page::requisite) is exempt from the directory rules,
// the scope and the wizard's own refusal and question.
//
// The wizard changes the crawl's own state: answers add patterns to the
// filter lists, and "*" switches the rest of the crawl to automatic mode.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/links/filters.h"
#include "engine/record/mirror_options.h"
#include "engine/record/shell_hooks.h"

namespace corvane {

class host_lookups;
struct cache_context;

enum class verdict : int { undecided = -1, accepted = 0, refused = 1 };

// The page whose link is judged.
struct judged_page {
  int index = 0;                        // 0 is the start page
  const char* address = "";             // the page's host address
  const char* path = "";                // the page's path
  const char* scope_root_path = "/";    // path of the page's scope root entry
  std::string_view body;                // the page, for the "!" answer
  std::size_t cursor = 0;               // where the link stands in body
  // The link is something the page needs to display and page_requisites
  // is set: the directory and scope rules do not refuse it, and the wizard
  // takes it where it would refuse it or ask about it.  The file-type
  // rule and the filter lists still apply.
  bool requisite = false;
};

// The crawl's own state that the wizard may change.
struct wizard_state {
  mirror_options& options;  // wizard_mode becomes automatic after the answer "*"
  filter_list& accept_filters;
  filter_list& refuse_filters;
  // Asked about links in semi-automatic mode; null answers every question
  // with the empty text (ignore the link).
  engine_host* host = nullptr;
  // The session's look-ups, for testing refused links (test_all); null
  // looks each tested server up afresh.
  host_lookups* lookups = nullptr;
  // The crawl's transfer context, through which refused https links are
  // tested; null tests them as plain links.
  const cache_context* transfers = nullptr;
};

// The text the filters see: link_address + ("/" unless the path begins
// with one) + link_path, written into out (capacity n).  false when it
// does not fit (out emptied).
[[nodiscard]] bool make_link_url(char* out, std::size_t n, const char* link_address,
                                 const char* link_path);

// Judges a plain or code value with a non-empty link_address.
// link_address and link_path (1024-byte buffers) may be replaced by the
// target of a moved link when the refused link is tested
// (scope_mode.test_all).  Never fails: a link no rule can judge is
// refused.  Returns accepted or refused (undecided is returned as
// accepted).
[[nodiscard]] verdict judge_link(wizard_state& wizard, const judged_page& page,
                                 char* link_address, char* link_path);

// Reads an answer to the link question: the empty text (or none) is 0, a
// text beginning with a digit its decimal number (held at the largest
// int), "*" is -1.  Returns false for anything else ("!" and unrecognised texts).
[[nodiscard]] bool read_link_answer(const char* answer, int& number);

}  // namespace corvane
