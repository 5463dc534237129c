#include "engine/links/pipeline.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/common/text.h"
#include "engine/links/acceptance.h"
#include "engine/links/link_log.h"
#include "engine/links/local_reference.h"
#include "engine/links/recording.h"
#include "engine/links/rewrite.h"
#include "engine/links/value_memory.h"
#include "engine/naming/relative_link.h"
#include "engine/naming/url.h"
#include "engine/table/link_index.h"

namespace corvane {
namespace {

constexpr std::size_t text_size = 1024;

// The host address of a file read from the local disk.
bool is_local_address(const char* address) { return std::strcmp(address, "$") == 0; }

void report_memory_failure(int place) {
  std::printf("PANIC! : Not enough memory [%d]\n", place);
  std::fflush(stdout);
}

class page_pipeline final : public scan_events {
 public:
  explicit page_pipeline(const scan_request& request)
      : request_(request),
        options_(*request.options),
        table_(*request.table),
        page_(*table_.entries[static_cast<std::size_t>(request.page_index)]),
        rewriting_((request.style_sheet ? options_.priority.other : options_.priority.html) &&
                   request.page_index != 0 && request.copy),
        follows_no_pages_(options_.page_requisites && request.page_index != 0 &&
                          page_.depth <= 0) {
    const int root = page_.scope_root;
    if (root >= 0 && root < table_.count) scope_root_path_ = table_.entries[static_cast<std::size_t>(root)]->path;
  }

  scan_outcome outcome() const { return outcome_; }

  // Copies the page bytes not yet copied up to end.
  [[nodiscard]] bool flush_to(std::size_t end, int place) {
    if (!rewriting_) return true;
    page_copy& copy = *request_.copy;
    if (end > request_.body.size()) end = request_.body.size();
    if (end <= copy.copied_up_to) return true;
    if (!copy.append(request_.body.substr(copy.copied_up_to, end - copy.copied_up_to))) {
      return fail_memory(place);
    }
    copy.copied_up_to = end;
    return true;
  }

  bool at_tag_open(const scan_state& state) override {
    if (!rewriting_) return true;
    const std::string_view body = state.body;
    if (state.cursor >= body.size() || body.size() - state.cursor < 6) return true;
    const std::string_view rest = body.substr(state.cursor);
    // Most tags are neither: a quick look at the two bytes after "<"
    // spares the two comparisons (the bit makes capitals small; other
    // bytes it turns into these are told apart by the comparisons).
    const char second = static_cast<char>(rest[1] | 0x20);
    const char third = static_cast<char>(rest[2] | 0x20);
    if (!(second == '/' && third == 'h') && !(second == 'h' && third == 'e')) return true;
    if (starts_with_nocase(rest, "</html") == 0 && starts_with_nocase(rest, "<head>") == 0) {
      return true;
    }
    if (!flush_to(state.cursor, memory_place_copy_through)) return false;
    char comment[2 * text_size];
    make_page_comment(comment, sizeof comment, page_.address);
    if (!request_.copy->append(comment)) return fail_memory(memory_place_page_comment);
    return true;
  }

  const tag_open_filter* tag_opens_wanted() const override {
    // The page comment goes in front of "</html" and "<head>" only.
    static const tag_open_filter none;
    static const tag_open_filter rewriting = [] {
      tag_open_filter wanted;
      for (const unsigned char c : {'/', 'h', 'H'}) wanted.second[c] = true;
      for (const unsigned char c : {'h', 'H'}) wanted.after_slash[c] = true;
      wanted.narrow_closing = true;
      return wanted;
    }();
    return rewriting_ ? &rewriting : &none;
  }

  void at_examined(const scan_state& state) override {
    if (request_.index) request_.index->examine(state);
  }
  bool examines_positions() const override { return request_.index != nullptr; }

  bool on_value(scan_state& state, const found_value& value) override;

 private:
  bool fail_memory(int place) {
    report_memory_failure(place);
    outcome_ = scan_outcome::out_of_memory;
    return false;
  }

  bool prepare_text(scan_state& state, const found_value& value, char* text);
  // The value resolved against the page; false when it is left alone.
  bool resolve_value(scan_state& state, const found_value& value, char* link_address,
                     char* link_path);
  bool write_replacement(const found_value& value, verdict judged, const char* link_address,
                         const char* link_path, const char* save_name, bool& abandoned);
  // The plain link's replacement for a verdict and a save name; text
  // holds it when replaced.
  remembered_value::replacement_kind plain_replacement(verdict judged, const char* link_address,
                                                       const char* link_path,
                                                       const char* save_name, std::string& text);
  verdict judge(const found_value& value, char* link_address, char* link_path);
  // A page requisite judged as one: page_requisites is set.
  bool is_requisite(const found_value& value) const {
    return options_.page_requisites && value.requisite;
  }
  // The verdict on a link the page does not follow (follows_no_pages_):
  // accepted when the crawl has the document already, so that the copy
  // points to it, refused otherwise.
  verdict judge_unfollowed(const char* link_address, const char* link_path) const;
  // Appends a replacement to the copy, with "&" written as "&amp;" when
  // the value held character references.
  bool append_replacement(const found_value& value, std::string_view text) {
    page_copy& copy = *request_.copy;
    return value.had_references ? copy.append_as_attribute(text) : copy.append(text);
  }
  bool record(const scan_state& state, bool directory_value, bool requisite,
              const char* link_address, const char* link_path, const char* save_name,
              link_entry** holder = nullptr, link_entry* known = nullptr);
  bool remembered_value_usable(const found_value& value) const;
  bool on_remembered_value(scan_state& state, const found_value& value);
  // The value worked out without the memory.
  bool on_value_worked_out(scan_state& state, const found_value& value);
  int context_number(const scan_state& state);

  const scan_request& request_;
  mirror_options& options_;
  link_table& table_;
  const link_entry& page_;
  const bool rewriting_;
  // The page was taken only for display (a requisite) or ends the link
  // depth, and page_requisites is set: only its own requisites are
  // recorded, its other links are never followed.
  const bool follows_no_pages_;
  const char* scope_root_path_ = "/";
  scan_outcome outcome_ = scan_outcome::completed;
  // The page context's number in the value memory, for the base it was
  // made with; 0 when not made yet.
  int context_ = 0;
  std::string context_base_;
  std::uint64_t context_generation_ = 0;
};

// Normalises the value and applies the base or code base; for base and
// code base values sets the new directory and leaves it in text.  false
// abandons the value.
bool page_pipeline::prepare_text(scan_state& state, const found_value& value, char* text) {
  copy_text(text, link_text_size, value.link_text);
  bool not_followable = false;
  normalize_link_text(text, not_followable);
  if (not_followable) return false;
  if (value.kind == link_kind::base_link || value.kind == link_kind::codebase_link) {
    // A base names a document, whose directory applies; a code base names
    // the directory itself.
    if (value.kind == link_kind::codebase_link) end_codebase_with_slash(text);
    char dir[scan_text_size];
    if (!make_link_directory(text, page_.address, page_.path, dir, not_followable)) return false;
    char* target =
        value.kind == link_kind::base_link ? state.base_directory : state.applet_codebase;
    copy_text(target, scan_text_size, dir);
    copy_text(text, link_text_size, dir);
    return !not_followable;
  }
  const char* dir =
      value.kind == link_kind::code_link ? state.applet_codebase : state.base_directory;
  return apply_link_directory(text, dir);
}

verdict page_pipeline::judge(const found_value& value, char* link_address, char* link_path) {
  log_link_line(options_, link_detail, "link-check: at %s file %s\r\n", link_address, link_path);
  wizard_state wizard{options_, *request_.accept_filters, *request_.refuse_filters, request_.host,
                      request_.lookups, request_.transfers};
  judged_page page;
  page.index = request_.page_index;
  page.address = page_.address;
  page.path = page_.path;
  page.scope_root_path = scope_root_path_;
  page.body = request_.body;
  page.cursor = value.value_start;
  page.requisite = is_requisite(value);
  return judge_link(wizard, page, link_address, link_path);
}

verdict page_pipeline::judge_unfollowed(const char* link_address, const char* link_path) const {
  std::vector<int> found;
  find_documents(table_, link_address, link_path, table_.count, found);
  for (const int i : found) {
    if (table_.entries[static_cast<std::size_t>(i)]->save_name_length >= 0) {
      return verdict::accepted;
    }
  }
  return verdict::refused;
}

bool page_pipeline::record(const scan_state& state, bool directory_value, bool requisite,
                           const char* link_address, const char* link_path,
                           const char* save_name, link_entry** holder, link_entry* known) {
  recording_page page;
  page.index = request_.page_index;
  page.depth = page_.depth;
  page.scope_root = page_.scope_root;
  page.address = page_.address;
  page.requisite_link = requisite;
  const char* codebase = directory_value ? "" : state.applet_codebase;
  switch (record_link(options_, table_, page, link_address, link_path, save_name, codebase,
                      holder, known)) {
    case record_result::recorded:
    case record_result::duplicate:
      return true;
    case record_result::table_full:
      outcome_ = scan_outcome::table_full;
      return false;
    case record_result::out_of_memory:
      outcome_ = scan_outcome::out_of_memory;
      return false;
  }
  return true;
}

bool page_pipeline::on_value(scan_state& state, const found_value& value) {
  if (remembered_value_usable(value)) return on_remembered_value(state, value);
  return on_value_worked_out(state, value);
}

bool page_pipeline::resolve_value(scan_state& state, const found_value& value,
                                  char* link_address, char* link_path) {
  char text[link_text_size];
  if (!prepare_text(state, value, text)) return false;
  if (resolve_link(text, page_.address, page_.path, link_address, link_path) != 0) return false;
  if (link_address[0] == '\0') return false;
  // A page fetched from a server must not make us read the user's own
  // disk: its local-file links are left as they are.  The start page and
  // pages that are local files themselves may name local files.
  return !(is_local_address(link_address) && request_.page_index != 0 &&
           !is_local_address(page_.address));
}

bool page_pipeline::on_value_worked_out(scan_state& state, const found_value& value) {
  // Filled by resolve_link and derive_save_name before any use: a link
  // value is met hundreds of thousands of times in a crawl, and zeroing
  // these rooms cost more than everything else the value goes through.
  char link_address[url_text_size];
  char link_path[url_text_size];
  if (!resolve_value(state, value, link_address, link_path)) return true;

  const bool directory_value =
      value.kind == link_kind::base_link || value.kind == link_kind::codebase_link;
  const bool unfollowed = follows_no_pages_ && !is_requisite(value);
  verdict judged = verdict::accepted;
  if (!directory_value) {
    judged = unfollowed ? judge_unfollowed(link_address, link_path)
                        : judge(value, link_address, link_path);
  }

  char save_name[save_name_size];
  name_link(options_, table_, link_address, link_path, judged, save_name, value.style_sheet);

  if (value.kind == link_kind::plain_link && !flush_to(value.value_start, memory_place_copy_through)) {
    return false;
  }
  bool abandoned = false;
  if (!write_replacement(value, judged, link_address, link_path, save_name, abandoned)) {
    return false;
  }
  if (abandoned || judged == verdict::refused || unfollowed) return true;
  return record(state, directory_value, is_requisite(value), link_address, link_path, save_name);
}

// The memory applies to plain links of pages other than the start page,
// when every answer depends only on what it checks: no detail lines to
// write, no server to ask about refused links, no question to the user.
bool page_pipeline::remembered_value_usable(const found_value& value) const {
  return request_.memory != nullptr && value.kind == link_kind::plain_link &&
         request_.page_index != 0 && !follows_no_pages_ && options_.log_detail < link_detail &&
         !options_.scope_mode.test_all && options_.wizard_mode != wizard_level::semi_automatic;
}

// The page context: everything about the page, besides the filter lists,
// the wizard mode and the link table, that the answers for a plain link
// value depend on.
int page_pipeline::context_number(const scan_state& state) {
  value_memory& memory = *request_.memory;
  if (context_ != 0 && context_generation_ == memory.generation() &&
      context_base_ == state.base_directory) {
    return context_;
  }
  const auto directory = [](const char* text) {
    const std::string_view whole(text);
    const std::size_t slash = whole.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : whole.substr(0, slash + 1);
  };
  const std::string_view mirror(options_.mirror_path,
                                strnlen(options_.mirror_path, sizeof options_.mirror_path - 1));
  std::string key;
  key.reserve(512);
  key.append(page_.address).push_back('\0');
  key.append(directory(page_.path)).push_back('\0');
  key.append(directory(page_.save_name)).push_back('\0');
  key.append(scope_root_path_).push_back('\0');
  key.append(state.base_directory).push_back('\0');
  key.append(mirror).push_back('\0');
  const mirror_options& o = options_;
  for (const bool flag : {o.priority.html, o.priority.other, o.priority.html_first, o.get_near,
                          o.dir_moves.down, o.dir_moves.up, o.scope_mode.test_all,
                          o.refuse_by_default, o.short_names}) {
    key.push_back(flag ? '1' : '0');
  }
  for (const int code : {static_cast<int>(o.scope_mode.rule), static_cast<int>(o.link_mode),
                         static_cast<int>(o.structure.layout), static_cast<int>(o.structure.top)}) {
    key.append(std::to_string(code)).push_back(',');
  }
  context_ = memory.context_number(std::move(key));
  context_base_ = state.base_directory;
  context_generation_ = memory.generation();
  return context_;
}

// A plain link value through the memory: the answers noted for the same
// text in the same page context, each checked before it is used and
// worked out again when it no longer holds.
bool page_pipeline::on_remembered_value(scan_state& state, const found_value& value) {
  value_memory& memory = *request_.memory;
  const int context = context_number(state);
  if (context == 0) return on_value_worked_out(state, value);
  const std::string_view raw(value.link_text, strnlen(value.link_text, sizeof value.link_text));
  char key_room[sizeof(int) + 1 + link_text_size];
  std::memcpy(key_room, &context, sizeof context);
  // A requisite is judged apart from the same text as a link.
  key_room[sizeof context] =
      static_cast<char>(static_cast<int>(value.kind) | (is_requisite(value) ? 0x10 : 0));
  std::memcpy(key_room + sizeof context + 1, raw.data(), raw.size());
  const std::string_view key(key_room, sizeof context + 1 + raw.size());
  const std::uint64_t hash = hash_text(key, false);

  char link_address[url_text_size];
  char link_path[url_text_size];
  remembered_value* found = memory.find(key, hash);
  if (found == nullptr) {
    const bool dropped = !resolve_value(state, value, link_address, link_path);
    found = dropped ? memory.add(key, hash) : memory.add(key, hash, link_address, link_path);
    if (found == nullptr) return on_value_worked_out(state, value);
    found->dropped = dropped;
  }
  remembered_value& known = *found;
  if (known.dropped) return true;

  bool changed = false;
  verdict judged = known.judged;
  const int accept_count = request_.accept_filters->count();
  const int refuse_count = request_.refuse_filters->count();
  if (known.accept_count != accept_count || known.refuse_count != refuse_count ||
      known.wizard_mode != options_.wizard_mode) {
    copy_text(link_address, url_text_size, known.address());
    copy_text(link_path, url_text_size, known.path());
    judged = judge(value, link_address, link_path);
    changed = judged != known.judged || known.accept_count < 0;
    known.judged = judged;
    known.accept_count = accept_count;
    known.refuse_count = refuse_count;
    known.wizard_mode = options_.wizard_mode;
  }

  const link_index& index = table_.index;
  // A refused link's name is never written or recorded.
  const bool name_holds =
      judged == verdict::refused ||
      (known.holder >= 0 && known.holder < table_.count && known.name_epoch == index.name_epoch &&
       table_.entries[static_cast<std::size_t>(known.holder)]->save_name_length >= 0 &&
       table_.entries[static_cast<std::size_t>(known.holder)]->address[0] != '!');
  // While the name holds, the entry that holds it exactly (the duplicate)
  // bears it; a refused link's name is not needed.
  char save_name[save_name_size];
  const char* name = "";
  if (!name_holds) {
    // A new name may differ from the one the replacement was made for.
    name_link(options_, table_, known.address(), known.path(), judged, save_name,
              value.style_sheet);
    changed = true;
    name = save_name;
  } else if (judged != verdict::refused) {
    name = known.duplicate->save_name;
  }
  if (changed) {
    std::string replacement;
    known.replacement =
        plain_replacement(judged, known.address(), known.path(), name, replacement);
    // set_texts copies its texts before it lets go of the old ones.
    if (!known.set_texts(key, known.address(), known.path(), replacement)) {
      known.dropped = true;  // never the case for texts of at most 1023 bytes
      return on_value_worked_out(state, value);
    }
    if (!name_holds) known.holder = -1;  // noted again below once recorded
  }

  if (!flush_to(value.value_start, memory_place_copy_through)) return false;
  using kind = remembered_value::replacement_kind;
  if (known.replacement == kind::abandoned) return true;
  if (known.replacement == kind::replaced && rewriting_) {
    if (!append_replacement(value, known.replacement_text())) {
      return fail_memory(memory_place_replacement);
    }
    request_.copy->copied_up_to = value.value_end;
  }
  if (judged == verdict::refused) return true;
  const bool holds_still = name_holds && !changed;
  link_entry* holder = nullptr;
  // The record may append to the table; known stays valid, as nothing
  // adds to the memory meanwhile.
  if (!record(state, false, is_requisite(value), known.address(), known.path(), name, &holder,
              holds_still ? known.duplicate : nullptr)) {
    return false;
  }
  if (!holds_still) {
    // Noted once an entry holds the name: until then another link may
    // still take it.
    known.holder = newest_name_holder(table_, name, table_.count);
    known.name_epoch = index.name_epoch;
    known.duplicate = holder;
    if (known.duplicate == nullptr) known.holder = -1;
  }
  return true;
}

remembered_value::replacement_kind page_pipeline::plain_replacement(verdict judged,
                                                                   const char* link_address,
                                                                   const char* link_path,
                                                                   const char* save_name,
                                                                   std::string& text) {
  using kind = remembered_value::replacement_kind;
  if (judged != verdict::refused) {
    if (options_.link_mode != link_form::relative) return kind::kept;
    char relative[text_size];
    char encoded[text_size];
    (void)make_relative_link(relative, save_name, page_.save_name);
    log_link_line(options_, link_detail, "relative link at %s build with %s and %s: %s\r\n",
                  link_address, save_name, page_.save_name, relative);
    if (!encode_local_reference(encoded, sizeof encoded, relative)) return kind::abandoned;
    text.assign(encoded);
    return kind::replaced;
  }
  char web[text_size];
  char full[text_size];
  if (!web_address(link_address, link_path, full, sizeof full) ||
      !encode_web_reference(web, sizeof web, full)) {
    return kind::abandoned;
  }
  text.assign(web);
  return kind::replaced;
}

bool page_pipeline::write_replacement(const found_value& value, verdict judged,
                                      const char* link_address, const char* link_path,
                                      const char* save_name, bool& abandoned) {
  if (value.kind == link_kind::plain_link) {
    using kind = remembered_value::replacement_kind;
    std::string text;
    const kind replacement = plain_replacement(judged, link_address, link_path, save_name, text);
    if (replacement == kind::abandoned) {
      abandoned = true;
      return true;
    }
    if (!rewriting_ || replacement == kind::kept) return true;
    if (!append_replacement(value, text)) return fail_memory(memory_place_replacement);
    request_.copy->copied_up_to = value.value_end;
    return true;
  }
  const bool accepted = judged != verdict::refused;
  char relative[text_size];
  char encoded[text_size];
  encoded[0] = '\0';
  if (accepted && options_.link_mode == link_form::relative) {
    (void)make_relative_link(relative, save_name, page_.save_name);
    log_link_line(options_, link_detail, "relative link at %s build with %s and %s: %s\r\n",
                  link_address, save_name, page_.save_name, relative);
    if (!encode_local_reference(encoded, sizeof encoded, relative)) {
      abandoned = true;
      return true;
    }
  }
  if (!rewriting_) return true;
  page_copy& copy = *request_.copy;
  const std::string_view body = request_.body;

  switch (value.kind) {
    case link_kind::base_link:
    case link_kind::codebase_link: {
      // The attribute goes; a ">" that ended an unquoted value still
      // closes the tag.
      if (!flush_to(value.name_start, memory_place_copy_through)) return false;
      if (value.value_end < body.size() && body[value.value_end] == '>' && !copy.append(">")) {
        return fail_memory(memory_place_replacement);
      }
      copy.copied_up_to = value.value_end + 1 < body.size() ? value.value_end + 1 : body.size();
      return true;
    }
    case link_kind::plain_link:
      return true;  // handled above
    case link_kind::code_link: {
      if (accepted && options_.link_mode != link_form::relative) return true;
      // The class file goes into the code attribute; its directory into a
      // codebase attribute put in front of it.
      const char* whole = accepted ? encoded : link_path;
      const char* last = std::strrchr(whole, '/');
      const std::string_view dir_part(whole, last ? static_cast<std::size_t>(last - whole) + 1 : 0);
      const char* file_part = last ? last + 1 : whole;
      char codebase_part[text_size] = {};
      if (!dir_part.empty()) {
        int written = 0;
        if (accepted) {
          written = std::snprintf(codebase_part, sizeof codebase_part, "codebase=\"%.*s\" ",
                                  static_cast<int>(dir_part.size()), dir_part.data());
        } else {
          char web[text_size];
          char safe[text_size];
          if (!web_address(link_address, dir_part, web, sizeof web) ||
              !encode_web_reference(safe, sizeof safe, web)) {
            abandoned = true;
            return true;
          }
          written = std::snprintf(codebase_part, sizeof codebase_part, "codebase=\"%s\" ", safe);
        }
        if (written < 0 || written >= static_cast<int>(sizeof codebase_part)) {
          abandoned = true;
          return true;
        }
      }
      char file_text[text_size];
      if (!encode_web_reference(file_text, sizeof file_text, file_part)) {
        abandoned = true;
        return true;
      }
      if (!flush_to(value.name_start, memory_place_copy_through)) return false;
      const std::string_view attribute = body.substr(value.name_start, value.value_start - value.name_start);
      if (!append_replacement(value, codebase_part) || !copy.append(attribute) ||
          !append_replacement(value, file_text)) {
        return fail_memory(memory_place_replacement);
      }
      copy.copied_up_to = value.value_end;
      return true;
    }
  }
  return true;
}

}  // namespace

void make_page_comment(char* out, std::size_t n, const char* page_address) {
  const int written = std::snprintf(
      out, n, "\r\n<!-- Mirrored from %s by Corvane/1.x (offline copy of a web site) -->\r\n",
      page_address);
  // A host address has at most 512 characters; the callers' room holds it.
  if (written < 0 && n > 0) out[0] = '\0';
}

scan_outcome scan_page(const scan_request& request) {
  // The pipeline's own working texts (patterns, the asked link) are small
  // strings; should even they fail, the crawl ends like for any memory
  // failure instead of letting the exception reach the crawl loop.
  try {
    scan_state state;
    state.body = request.body;
    page_pipeline pipeline(request);
    const bool walked =
        request.style_sheet
            ? walk_style_sheet(state, *request.options, pipeline)
            : walk_page(state, request.page_index == 0, *request.options, pipeline);
    if (!walked) return pipeline.outcome();
    if (!pipeline.flush_to(request.body.size(), memory_place_copy_through)) {
      return pipeline.outcome();
    }
    return scan_outcome::completed;
  } catch (const std::bad_alloc&) {
    report_memory_failure(memory_place_pipeline_text);
    return scan_outcome::out_of_memory;
  }
}

}  // namespace corvane
