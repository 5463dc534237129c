#include "engine/crawl/finished.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/common/files.h"
#include "engine/common/paths.h"
#include "engine/common/save_queue.h"
#include "engine/common/text.h"
#include "engine/crawl/crawl_log.h"
#include "engine/crawl/generated_pages.h"
#include "engine/crawl/host_abandon.h"
#include "engine/java/class_links.h"
#include "engine/links/page_copy.h"
#include "engine/links/pipeline.h"
#include "engine/naming/save_name.h"
#include "engine/naming/url.h"
#include "engine/record/shell_hooks.h"
#include "engine/transfer/cache.h"
#include "engine/transfer/outcomes.h"

namespace corvane {
namespace {

// The entry's texts, copied before anything can cancel the entry (host
// abandonment writes "!" over its address) or grow the table.
struct entry_texts {
  char address[1024] = {};
  char path[1024] = {};
  char save_name[1024] = {};
  char from_address[1024] = {};
  char from_path[1024] = {};
};

entry_texts copy_entry_texts(const link_table& table, int index) {
  entry_texts t;
  const link_entry& e = *table.entries[index];
  // Entry texts never pass 1023 characters, so nothing is cut.
  copy_text(t.address, e.address ? e.address : "");
  copy_text(t.path, e.path ? e.path : "");
  copy_text(t.save_name, e.save_name ? e.save_name : "");
  const int from = (e.referrer >= 0 && e.referrer < table.count) ? e.referrer : 0;
  const link_entry& r = *table.entries[from];
  copy_text(t.from_address, r.address ? r.address : "");
  copy_text(t.from_path, r.path ? r.path : "");
  return t;
}

// Appends an entry made by this step (a retry or a moved page's corrected
// address).  Such entries obey the same capacity as links recorded from
// pages, with the same messages, so that the table is never filled past
// the mark that keeps room for the entries in flight.
[[nodiscard]] link_entry* append_own_entry(crawl_state& s, const char* address,
                                           const char* path, const char* save_name,
                                           const char* codebase, int memory_place) {
  if (!check_room_for_link(*s.table, s.options.error_log)) {
    flush_if_asked(s.options);
    return nullptr;
  }
  link_entry* e = append_entry(*s.table, address, path, save_name, codebase);
  if (!e) {
    report_table_memory_failure(memory_place, s.options.error_log);
    flush_if_asked(s.options);
  }
  return e;
}

// A failed exchange that brought no bytes has no body, even when the
// receiving code left an empty buffer; an empty page that was served is a
// (short) document.
bool has_body(const response_block& r) {
  return r.body && !(r.size == 0 && r.status_code != 200);
}

// A redirection's meaning is its status and Location: servers commonly send
// it with no body at all, and its target must be followed all the same.
bool is_followed_redirection(const response_block& r) {
  return r.status_code == 301 || r.status_code == 302;
}

// Step 1: a response without a body.  Returns true when it marks the
// iteration as skipped.
bool empty_response(crawl_state& s, const entry_texts& t) {
  response_block& r = s.response;
  if (has_body(r) || r.write_to_disk || is_followed_redirection(r)) {
    s.bytes_received += r.size;
    return false;
  }
  if (exceeds_size_limit(r.content_length, s.options.max_html_bytes, s.options.max_file_bytes,
                         r.content_type)) {
    crawl_line(s.options, s.options.error_log, true, "Warning big file cancelled: %s%s\r\n",
               t.address, t.path);
  } else {
    crawl_line(s.options, s.options.error_log, true, "Error: \"%s\" at %s in file %s\r\n",
               r.message, t.address, t.path);
  }
  return true;
}

// Equal texts, ASCII letter case ignored (two empty texts are equal too).
bool same_nocase(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) && (a[0] == '\0' || equal_nocase(a, b) != 0);
}

enum class step_result { not_applied, applied, skipped, fatal };

// The current entry cancelled and recorded again for (host, path) with
// its depth, retries and scope, so that the document itself is fetched
// next in place of a moved page: under save_name, or, when it is null,
// under the name derived once the entry's own name is free again.
step_result refetch_current(crawl_state& s, const char* host, const char* path,
                            const char* save_name) {
  const link_entry old = *s.table->entries[s.current];
  cancel_entry(*s.table, s.current);
  char derived[save_name_size];
  if (save_name == nullptr) {
    (void)derive_save_name(host, path, derived, s.options, s.table.get(), s.table->count);
    save_name = derived;
  }
  link_entry* e = append_own_entry(s, host, path, save_name, old.codebase, place_wrong_case);
  if (!e) return step_result::fatal;
  e->depth = old.depth;
  e->retries_left = old.retries_left;
  e->scope_root = old.scope_root;
  e->referrer = s.current;
  ++s.table->count;
  return step_result::skipped;
}

// True when the redirection target (host, path) is the entry's own
// document over the other scheme: the same site and path, one address
// with the TLS marker and one without.
bool is_scheme_change(const char* host, const char* path, const entry_texts& t) {
  return is_secure_address(host) != is_secure_address(t.address) &&
         equal_nocase(site_of(host), site_of(t.address)) != 0 && std::strcmp(path, t.path) == 0;
}

// True when entry was itself appended by a scheme change: its referrer is
// the cancelled entry of the same path and save name.
bool follows_scheme_change(const link_table& table, const link_entry& entry) {
  if (entry.referrer < 0 || entry.referrer >= table.count) return false;
  const link_entry* from = table.entries[static_cast<std::size_t>(entry.referrer)];
  return from != nullptr && from->address != nullptr && std::strcmp(from->address, "!") == 0 &&
         from->path != nullptr && std::strcmp(from->path, entry.path) == 0 &&
         from->save_name != nullptr && std::strcmp(from->save_name, entry.save_name) == 0;
}

// True when the redirection target (host, path) is the entry's own
// document with other "." segments ('/d/.' sent on to '/d/./'): with
// adjusted extensions both have one save name, so a moved page there
// would send the browser to itself.
bool is_dot_segment_change(const char* host, const char* path, const entry_texts& t) {
  if (!same_nocase(host, t.address) || std::strcmp(path, t.path) == 0) return false;
  char target[url_text_size];
  char own[url_text_size];
  const std::size_t target_length = drop_dot_segments(path, target);
  const std::size_t own_length = drop_dot_segments(t.path, own);
  return target_length == own_length && same_nocase(target, own);
}

// The document fetched again at the target under the name links to it
// were given, once: a server that sends the new address on again (to
// the first one, say) would loop.
step_result follow_dot_segment_change(crawl_state& s, const entry_texts& t, const char* host,
                                      const char* path) {
  const link_entry old = *s.table->entries[s.current];
  const link_entry* from = old.referrer >= 0 && old.referrer < s.table->count
                               ? s.table->entries[static_cast<std::size_t>(old.referrer)]
                               : nullptr;
  if (from != nullptr && from->address != nullptr && std::strcmp(from->address, "!") == 0 &&
      from->save_name != nullptr && std::strcmp(from->save_name, old.save_name) == 0) {
    crawl_line(s.options, s.options.error_log, true,
               "Can not bear crazy server (%s) at %s in file %s\r\n", s.response.message,
               t.address, t.path);
    return step_result::skipped;
  }
  crawl_line(s.options, s.options.error_log, true,
             "Warning same page followed at %s in file %s to %s\r\n", t.address, t.path, path);
  return refetch_current(s, host, path, t.save_name);
}

// Step 2: a redirection, with a body or without one.
step_result redirection(crawl_state& s, const entry_texts& t) {
  response_block& r = s.response;
  if (!is_followed_redirection(r)) return step_result::not_applied;
  const bool received_body = has_body(r);
  if (s.options.log_detail >= detail_level::extra) {
    crawl_line(s.options, s.options.error_log, true, "Warning %s at %s in file %s\r\n",
               r.message, t.address, t.path);
  }
  std::string_view location(r.location ? r.location : "");
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t' ||
                               location.front() == '\r' || location.front() == '\n')) {
    location.remove_prefix(1);
  }
  const std::size_t stop = location.find_first_of(" \t\r\n>");
  char target[1024];
  copy_text(target, location.substr(0, stop));

  char host[url_text_size];
  char path[url_text_size];
  if (resolve_link(target, t.address, t.path, host, path) != 0) {
    crawl_line(s.options, s.options.error_log, true, "Unrecoverable %s at %s in file %s\r\n",
               r.message, t.address, t.path);
    return step_result::skipped;
  }
  if (same_nocase(host, t.address) && same_nocase(path, t.path)) {
    if (std::strcmp(host, t.address) == 0 && std::strcmp(path, t.path) == 0) {
      crawl_line(s.options, s.options.error_log, true,
                 "Can not bear crazy server (%s) at %s in file %s\r\n", r.message, t.address,
                 t.path);
      return step_result::skipped;
    }
    crawl_line(s.options, s.options.error_log, true,
               "Warning wrong case ignored at %s in file %s\r\n", t.address, t.path);
    return refetch_current(s, host, path, nullptr);
  }

  if (is_scheme_change(host, path, t)) {
    // The document itself, reached over the other scheme: fetched under
    // the name links to it were given, so the copy holds it in place of a
    // moved page.  A server that sends it back again would loop; the
    // second change is refused.
    const link_entry old = *s.table->entries[s.current];
    if (follows_scheme_change(*s.table, old)) {
      crawl_line(s.options, s.options.error_log, true,
                 "Can not bear crazy server (%s) at %s in file %s\r\n", r.message, t.address,
                 t.path);
      return step_result::skipped;
    }
    crawl_line(s.options, s.options.error_log, true,
               "Warning scheme change followed at %s in file %s to %s\r\n", t.address, t.path,
               host);
    return refetch_current(s, host, path, t.save_name);
  }

  if (s.options.adjust_extension && is_dot_segment_change(host, path, t)) {
    return follow_dot_segment_change(s, t, host, path);
  }

  body_buffer page = allocate_body(moved_page_size);
  if (page) {
    const bool refreshing = s.options.adjust_extension;
    const int length = refreshing
                           ? write_refreshing_moved_page(page.get(), moved_page_size, target)
                           : write_moved_page(page.get(), moved_page_size, target);
    if (length >= 0) {
      r.body = std::move(page);
      r.size = length;
      // The generated page is HTML whatever the server's answer said, so
      // it is scanned (the target recorded, the refresh pointed at its
      // copy) and saved as the page its name says it is.  Without a
      // received body the server's type describes nothing, and the page
      // must be scanned for its target to be fetched.
      if (refreshing || !received_body) copy_text(r.content_type, "text/html");
      return step_result::applied;
    }
  }
  // Without the generated page an empty redirection has nothing to save.
  return received_body ? step_result::applied : step_result::skipped;
}

// Step 3: a failed transfer.
step_result failure(crawl_state& s, const entry_texts& t) {
  response_block& r = s.response;
  if (r.status_code == 200) return step_result::not_applied;
  const int code = r.status_code;
  const abandon_rule abandon = s.options.host_abandon;
  const bool timed_out = code == status_timeout;
  const bool too_slow = code == status_too_slow;
  const bool retryable = code == 408 || code == 409 || code == 500 || code == 504 ||
                         (timed_out && !abandon.on_timeout) || (too_slow && !abandon.when_slow);
  if ((timed_out && abandon.on_timeout) || (too_slow && abandon.when_slow)) {
    if (s.options.log_detail >= detail_level::debug) {
      crawl_line(s.options, s.options.log, true, "Link banned: %s%s\r\n", t.address, t.path);
    }
    abandon_host(s.options, *s.table, s.slots.data(), s.slots.count(), s.refuse_filters,
                 t.address);
    // The host's other transfers are now finished slots whose entries are
    // cancelled: the walk never collects them, so they are freed here
    // rather than held until the crawl ends.
    transfer_slot* slots = s.slots.data();
    for (int i = 0; i < s.slots.count(); ++i) {
      if (slots[i].state == slot_state::finished && same_nocase(slots[i].host, t.address)) {
        (void)slot_release(slots, i);
      }
    }
  }
  const link_entry& entry = *s.table->entries[s.current];
  const bool tried_again = retryable && entry.retries_left >= 1;
  if (!tried_again) note_failed_link(s, r);
  if (tried_again) {
    if (s.options.log_detail >= detail_level::extra) {
      crawl_line(s.options, s.options.error_log, false,
                 "Error %d (%s) in link %s%s (from %s%s)\r\n", code, r.message, t.address,
                 t.path, t.from_address, t.from_path);
    }
    const link_entry old = entry;
    link_entry* e =
        append_own_entry(s, t.address, t.path, t.save_name, old.codebase, place_retry);
    if (!e) return step_result::fatal;
    e->depth = old.depth;
    e->scope_root = old.scope_root;
    e->referrer = old.referrer;
    e->retries_left = old.retries_left - 1;
    ++s.table->count;
  } else if (s.options.retries >= 1) {
    crawl_line(s.options, s.options.error_log, true,
               "Error %d (%s) after %d retries in link %s%s (from %s%s)\r\n", code, r.message,
               s.options.retries, t.address, t.path, t.from_address, t.from_path);
  } else {
    crawl_line(s.options, s.options.error_log, true, "Error %d (%s) in link %s%s (from %s%s)\r\n",
               code, r.message, t.address, t.path, t.from_address, t.from_path);
  }
  release_body(r);
  return step_result::skipped;
}

// What is at a page's save name, compared with its new copy.
enum class page_file { missing, differs, holds };

// Whether the next bytes read from in are text.
bool reads_next(std::FILE* in, std::string_view text) {
  char buf[32768];
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t want = std::min(sizeof buf, text.size() - at);
    const std::size_t n = std::fread(buf, 1, want, in);
    if (n == 0 || std::memcmp(buf, text.data() + at, n) != 0) return false;
    at += n;
  }
  return true;
}

// Compares the file at name with text.  missing: it cannot be opened for
// reading; holds: it has exactly the bytes of text.
page_file compare_page_file(const char* name, std::string_view text) {
  unique_file in(std::fopen(to_native_path(name).c_str(), "rb"));
  if (!in) return page_file::missing;
  // Unbuffered, the length is learnt without reading and every chunk is
  // read straight into the comparison buffer.
  (void)std::setvbuf(in.get(), nullptr, _IONBF, 0);
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return page_file::differs;
  if (std::ftell(in.get()) != static_cast<long>(text.size())) return page_file::differs;
  if (std::fseek(in.get(), 0, SEEK_SET) != 0) return page_file::differs;
  return reads_next(in.get(), text) && std::fgetc(in.get()) == EOF ? page_file::holds
                                                                   : page_file::differs;
}

// Saves a scanned page's copy.  An unchanged page is left alone, so that
// its file keeps its date and an update rewrites nothing that did not
// change; a file that is not there yet is created.  Which is tried first
// follows the page before (a first mirror finds no files, an update finds
// them all), so that neither kind of crawl opens every name twice.  false
// when the copy could not be saved.
bool save_page_copy(made_directories& made, bool& expect_file, const char* name,
                    std::string_view text) {
  if (!expect_file) {
    const int created = save_new_buffer(made, text.data(), text.size(), name);
    if (created != 0) return created > 0;
    expect_file = true;
  } else {
    const page_file found = compare_page_file(name, text);
    if (found == page_file::holds) return true;
    if (found == page_file::missing) {
      expect_file = false;
      const int created = save_new_buffer(made, text.data(), text.size(), name);
      if (created != 0) return created > 0;
    }
    return save_buffer(made, text.data(), text.size(), name) == 0;
  }
  return compare_page_file(name, text) == page_file::holds ||
         save_buffer(made, text.data(), text.size(), name) == 0;
}

// A page whose copy could not be saved: said on the error log, and
// uncounted (it was counted, with its size, before the scan), as for any
// other file that is not written.
void say_unsaved_page(crawl_state& s, const char* name, long long counted) {
  crawl_line(s.options, s.options.error_log, false, "Unable to save file %s\r\n", name);
  --s.files_written;
  s.bytes_overall -= counted;
}

// A page copy too large to hold beside its page goes to disk while it
// is made, on the loop's thread (few pages are that large), through its
// temporary file.  It is compared on the way with the file already there,
// so that an unchanged page keeps its file and its date, as a copy held
// whole would.
class streamed_copy final : public page_copy_sink {
 public:
  streamed_copy(made_directories& made, const char* path)
      : existing_(std::fopen(to_native_path(path).c_str(), "rb")) {
    if (existing_) (void)std::setvbuf(existing_.get(), nullptr, _IONBF, 0);
    opened_ = file_.open(made, path);
  }

  void take(std::string_view text) override {
    if (opened_) (void)file_.write(text.data(), text.size());
    if (same_) same_ = existing_ && reads_next(existing_.get(), text);
  }

  // The copy's last bytes, then the file takes the page's name unless the
  // one there holds the same bytes already; true when the page is saved.
  bool finish(std::string_view tail) {
    take(tail);
    if (!opened_) return false;
    if (same_ && std::fgetc(existing_.get()) == EOF) {
      file_.discard();
      return true;
    }
    existing_.reset();
    return file_.commit() == 1;
  }

 private:
  unique_file existing_;
  staged_file file_;
  bool opened_ = false;
  bool same_ = true;
};

// Pages from this size on stream their copy to disk; smaller ones are
// copied whole for a writer thread.
constexpr std::size_t streamed_copy_from = 256 * 1024;

// Feeds the index the examined positions of one page.
class index_step final : public page_index_step {
 public:
  index_step(local_index& index, int depth, const char* save_name)
      : index_(index), depth_(depth), save_name_(save_name) {}
  void examine(const scan_state& state) override {
    index_.examine(state.body, state.cursor, depth_, save_name_);
  }

 private:
  local_index& index_;
  int depth_;
  const char* save_name_;
};

// Step 5: an HTML page through check_page, the scan and the save of its
// rewritten copy.
finish_result scan_and_save(crawl_state& s, const entry_texts& t) {
  response_block& r = s.response;
  if (s.host.check_page(r.body.get(), r.size, t.address, t.path) == 0) return finish_result::done;
  if (s.options.log_detail >= detail_level::extra) {
    crawl_line(s.options, s.options.log, true, "scan file..\r\n");
  }

  page_copy& copy = s.page_copy_room;
  const bool keep_copy = s.current >= 1;
  const bool streamed = keep_copy && s.options.priority.html &&
                        static_cast<std::size_t>(r.size) >= streamed_copy_from;
  if (keep_copy) {
    if (!copy.reuse_for(streamed ? streamed_copy_from : static_cast<std::size_t>(r.size))) {
      std::printf("PANIC! : Not enough memory [%d]\n", memory_place_copy_allocation);
      return finish_result::fatal;
    }
    if (s.options.priority.html) {
      ++s.files_written;
      s.bytes_overall += r.size;
    }
  }
  index_step step(s.index, s.table->entries[s.current]->depth, t.save_name);
  scan_request request = current_scan_request(
      s, std::string_view(r.body.get(), static_cast<std::size_t>(r.size)));
  request.copy = keep_copy ? &copy : nullptr;
  // The index step does nothing once the index is finished or failed, or
  // when no index is made; leaving it out then spares the walk a call at
  // every position inside every tag of the rest of the crawl.
  if (s.options.make_index && s.options.priority.html &&
      s.index.progress() == index_progress::open) {
    request.index = &step;
  }
  std::optional<streamed_copy> stream;
  if (streamed) {
    // The saves queued before are said first, and none of them is of this
    // name any more when the stream writes it.
    take_page_saves(s, true);
    stream.emplace(s.memory.directories, t.save_name);
    copy.spill_to(&*stream, streamed_copy_from);
  }
  const scan_outcome scanned = scan_page(request);
  copy.spill_to(nullptr, 0);
  if (scanned != scan_outcome::completed) return finish_result::fatal;

  if (stream) {
    if (!stream->finish(copy.text())) say_unsaved_page(s, t.save_name, r.size);
    return finish_result::done;
  }
  if (keep_copy && s.options.priority.html) {
    // The copy goes to the writer thread; its outcome is taken back in
    // order by take_page_saves.
    if (!s.page_saves) {
      s.page_saves = std::make_unique<save_queue>(
          s.memory.directories,
          [expect_file = s.expect_page_file](made_directories& made, const std::string& path,
                                             const std::string& bytes) mutable {
            return save_page_copy(made, expect_file, path.c_str(), bytes);
          });
    }
    (void)s.page_saves->submit(t.save_name, std::string(copy.text()), r.size);
  }
  return finish_result::done;
}

// Step 6: a response that is not scanned.
finish_result save_as_received(crawl_state& s, const entry_texts& t) {
  response_block& r = s.response;
  bool saved = false;
  if (r.write_to_disk) {
    ++s.files_written;
    s.bytes_overall += r.size;
    saved = true;
  } else {
    if (starts_with_nocase(r.content_type, "text/html")) {
      // The file names itself, so a missing info file is not reported.
      (void)write_info_file(s.memory.directories, t.save_name);
      if (s.options.log_detail >= detail_level::extra) {
        crawl_line(s.options, s.options.log, true, "store %s without scan: %s\r\n",
                   r.content_type, t.save_name);
      }
    } else if (s.options.priority.other) {
      if (s.options.log_detail >= detail_level::extra) {
        crawl_line(s.options, s.options.log, true, "store %s: %s\r\n", r.content_type,
                   t.save_name);
      }
    } else {
      if (s.options.log_detail >= detail_level::debug) {
        crawl_line(s.options, s.options.log, true,
                   "non-html file ignored after upload at %s : %s\r\n", t.address, t.path);
      }
      release_body(r);
    }
    if (r.body) {
      if (save_buffer(s.memory.directories, r.body.get(), static_cast<std::size_t>(r.size),
                      t.save_name) != 0) {
        crawl_line(s.options, s.options.error_log, false, "Unable to save file %s\r\n",
                   t.save_name);
      } else {
        ++s.files_written;
        s.bytes_overall += r.size;
        saved = true;
      }
    }
  }
  if (saved && record_class_links(*s.table, s.current, s.options) != 0) {
    return finish_result::fatal;
  }
  return finish_result::done;
}

// Longest style sheet read back for its scan; a larger one stays as
// received.
constexpr long long max_style_sheet_bytes = 16 * 1024 * 1024;

// A style sheet: served as one, or named as one and not served as a page.
bool is_style_sheet(const response_block& r, const entry_texts& t) {
  if (starts_with_nocase(r.content_type, "text/css")) return true;
  if (starts_with_nocase(r.content_type, "text/html")) return false;
  const std::string_view name(t.save_name);
  return name.size() > 4 && equal_nocase(name.substr(name.size() - 4), ".css") != 0;
}

// A saved style sheet read back, walked for its addresses (judged as page
// requisites, resolved against the sheet's own address) and saved again
// with them rewritten.
finish_result scan_style_sheet(crawl_state& s, const entry_texts& t) {
  const response_block& r = s.response;
  if (!s.options.priority.other || r.size <= 0) return finish_result::done;
  // Only the sheet just saved is scanned, never an older file left at its
  // name by a failed save.
  const long long length = r.body ? r.size : file_size(t.save_name);
  if (length != r.size) return finish_result::done;
  if (length > max_style_sheet_bytes) {
    if (s.options.log_detail >= detail_level::debug) {
      crawl_line(s.options, s.options.log, true, "style sheet too big to scan: %s\r\n",
                 t.save_name);
    }
    return finish_result::done;
  }
  // A sheet held in memory is scanned as received; one written straight
  // to its file is read back (a blocking read of a local file).
  std::size_t size = static_cast<std::size_t>(r.size);
  std::unique_ptr<char[]> read_back;
  const char* sheet = r.body.get();
  if (!sheet) {
    read_back = read_whole_file(t.save_name, &size);
    if (!read_back || size != static_cast<std::size_t>(r.size)) return finish_result::done;
    sheet = read_back.get();
  }
  if (s.options.log_detail >= detail_level::extra) {
    crawl_line(s.options, s.options.log, true, "scan style sheet..\r\n");
  }
  page_copy& copy = s.page_copy_room;
  if (!copy.reuse_for(size)) {
    std::printf("PANIC! : Not enough memory [%d]\n", memory_place_copy_allocation);
    return finish_result::fatal;
  }
  scan_request request = current_scan_request(s, std::string_view(sheet, size));
  request.copy = &copy;
  request.style_sheet = true;
  if (scan_page(request) != scan_outcome::completed) return finish_result::fatal;
  // The file was just written: compared first, it is rewritten only when
  // an address changed.
  bool expect_file = true;
  if (!save_page_copy(s.memory.directories, expect_file, t.save_name, copy.text())) {
    crawl_line(s.options, s.options.error_log, false, "Unable to save file %s\r\n",
               t.save_name);
  }
  return finish_result::done;
}

// A page is scanned while it has link depth left.  With page_requisites a
// page without any (a requisite, or one at the end of the depth) is
// scanned too, for its own requisites only.
bool is_scanned_page(const crawl_state& s, const link_entry& entry) {
  return entry.depth > 0 || (s.options.page_requisites && s.current >= 1);
}

}  // namespace

finish_result handle_finished(crawl_state& s) {
  const entry_texts t = copy_entry_texts(*s.table, s.current);
  bool skipped = empty_response(s, t);

  switch (redirection(s, t)) {
    case step_result::fatal:
      return finish_result::fatal;
    case step_result::skipped:
      skipped = true;
      break;
    case step_result::applied:
      break;
    case step_result::not_applied:
      switch (failure(s, t)) {
        case step_result::fatal:
          return finish_result::fatal;
        case step_result::skipped:
          skipped = true;
          break;
        case step_result::applied:
        case step_result::not_applied:
          break;
      }
      break;
  }
  if (skipped) return finish_result::done;

  response_block& r = s.response;
  if (s.current >= 1 && r.status_code == 200) s.document_fetched = true;
  if (s.current >= 1 && s.options.cache_mode != cache_use::none && s.cache.new_data &&
      s.cache.new_index) {
    // A failed store leaves no index entry; the file is fetched again by a
    // later run.  One the cache files did not take stops the crawl.
    if (add_cached_response(s.cache, r, t.address, t.path, t.save_name) != 0 &&
        cache_write_failed(s.cache)) {
      s.memory.directories.note_failure(join_path(s.options.log_path, "lkv-cache/new.dat"),
                                        errno, true);
    }
  }
  if (r.body && starts_with_nocase(r.content_type, "text/html") && r.size != 0 &&
      is_scanned_page(s, *s.table->entries[s.current])) {
    return scan_and_save(s, t);
  }
  // The start page exists only to be scanned; an empty one (no start
  // address) is never saved, neither is its info file.
  if (s.current == 0) return finish_result::done;
  if (s.options.page_requisites && is_style_sheet(r, t)) {
    if (save_as_received(s, t) == finish_result::fatal) return finish_result::fatal;
    return scan_style_sheet(s, t);
  }
  return save_as_received(s, t);
}

void take_page_saves(crawl_state& s, bool wait) {
  if (!s.page_saves) return;
  std::deque<save_queue::outcome> done;
  if (wait) {
    s.page_saves->drain(done);
  } else {
    s.page_saves->collect(done);
  }
  for (const save_queue::outcome& o : done) {
    if (!o.saved) say_unsaved_page(s, o.path.c_str(), o.counted);
  }
}

}  // namespace corvane
