#include "engine/java/class_links.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/java/class_scanner.h"
#include "engine/links/recording.h"
#include "engine/naming/save_name.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

constexpr std::size_t text_size = 1024;

void flush_logs(const mirror_options& options) {
  if (!options.flush_logs) return;
  if (options.log != nullptr) std::fflush(options.log);
  if (options.error_log != nullptr) std::fflush(options.error_log);
}

// One line to stream (nothing when it is null), time-stamped when asked,
// followed by the flush the options ask for.
__attribute__((format(printf, 4, 5))) void write_line(const mirror_options& options,
                                                      std::FILE* stream, bool stamped,
                                                      const char* format, ...) {
  if (stream == nullptr) return;
  if (stamped) log_stamp(stream);
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  flush_logs(options);
}

[[nodiscard]] bool ends_with_class(std::string_view name) {
  constexpr std::string_view suffix = ".class";
  return name.size() > suffix.size() &&
         equal_nocase(name.substr(name.size() - suffix.size()), suffix) != 0;
}

// The directory names are resolved against: the code base the class was
// recorded with, cut to its path when it is a web address, or else the
// directory the class was loaded from as a class of its package: names in
// a class file are whole ("pkg/Util"), so for "pkg/Main" saved from
// "/x/pkg/Main.class" that is "/x/", not the class's own "/x/pkg/".
void base_path_of(const link_entry& entry, const mirror_options& options,
                  std::string_view own_name, char (&base)[text_size]) {
  if (entry.codebase != nullptr && entry.codebase[0] != '\0') {
    copy_text(base, entry.codebase);
    // The first web address in it, over TLS or not.
    const char* plain = std::strstr(base, "http://");
    const char* secure = std::strstr(base, "https://");
    const bool secure_first = secure != nullptr && (plain == nullptr || secure < plain);
    const char* web = secure_first ? secure : plain;
    if (web == nullptr) return;
    const std::size_t scheme = secure_first ? std::strlen("https://") : std::strlen("http://");
    const char* slash = std::strchr(web + scheme, '/');
    if (slash == nullptr) {
      write_line(options, options.error_log, false, "Unexpected strstr error in base %s\r\n", base);
      return;
    }
    // The path is a tail of base itself, hence the overlapping copy.
    std::memmove(base, slash, std::strlen(slash) + 1);
    return;
  }
  const std::string_view path(entry.path != nullptr ? entry.path : "");
  const std::size_t last_slash = path.rfind('/');
  std::size_t base_end = last_slash == std::string_view::npos ? 0 : last_slash + 1;
  const std::size_t package = own_name.rfind('/');
  if (package != std::string_view::npos && base_end > package + 1 &&
      path.substr(0, base_end).ends_with(own_name.substr(0, package + 1)) &&
      path[base_end - package - 2] == '/') {
    base_end -= package + 1;
  }
  copy_text(base, path.substr(0, base_end));
}

// Resolves and records one name; 0 to go on, -1 when the crawl must end.
[[nodiscard]] int record_name(link_table& table, int index, const mirror_options& options,
                              const char* name, const char* base, int link_depth) {
  const link_entry& entry = *table.entries[static_cast<std::size_t>(index)];
  char host[url_text_size];
  char path[url_text_size];
  if (resolve_link(name, entry.address, base, host, path) != 0) return 0;
  // A class that came from a server must not make the crawler open files
  // of this machine, any more than a page from a server may.
  if (std::strcmp(host, "$") == 0 && std::strcmp(entry.address, "$") != 0) return 0;

  char save_name[save_name_size];
  if (derive_save_name(host, path, save_name, options, &table, table.count) != 0) return 0;
  if (options.log_detail >= detail_level::debug) {
    write_line(options, options.log, true, "JavaClass catch file: %s/%s -> %s (base %s)\r\n", host,
               path, save_name, base);
  }

  if (link_entry* known = find_by_save_name(table, save_name)) {
    if (known->depth < link_depth) known->depth = link_depth;
    return 0;
  }

  // Class references obey the same capacity as links found on pages.
  const bool room = check_room_for_link(table, options.error_log);
  flush_logs(options);
  if (!room) return -1;
  const bool is_class = std::strlen(path) > 6 && ends_with_class(path);
  const char* codebase = is_class && base[0] != '\0' ? base : nullptr;
  link_entry* added = append_entry(table, host, path, save_name, codebase);
  if (added == nullptr) {
    report_table_memory_failure(place_class_reference, options.error_log);
    flush_logs(options);
    return -1;
  }
  // With pages first the class itself is fetched in the second pass, which
  // takes only entries put off to it: the files it names must be put off
  // too, or the walk never reaches them.
  added->depth = is_put_off(options, path) ? -1 : link_depth;
  added->scope_root = entry.scope_root;
  added->referrer = index;
  added->retries_left = options.retries;
  ++table.count;
  if (options.log_detail >= detail_level::debug) {
    write_line(options, options.log, true, "OK, NOTE: at %s file %s -> %s\r\n", host, path,
               save_name);
  }
  return 0;
}

}  // namespace

int record_class_links(link_table& table, int index, const mirror_options& options) {
  if (!options.parse_java) return 0;
  if (index < 0 || index >= table.count) return 0;
  const link_entry* entry = table.entries[static_cast<std::size_t>(index)];
  if (entry == nullptr || entry->save_name == nullptr) return 0;
  char save_name[text_size];
  copy_text(save_name, entry->save_name);
  if (!ends_with_class(save_name) || std::strlen(save_name) <= 6) return 0;
  if (!file_exists(save_name)) return 0;

  if (options.log_detail >= detail_level::debug) {
    write_line(options, options.log, true, "JavaParsing: %s\r\n", save_name);
  }
  std::unique_ptr<java_link_list> list;
  try {
    list = std::make_unique<java_link_list>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::string own_name;
  if (scan_class_file(save_name, *list, &own_name) == 0) {
    write_line(options, options.error_log, false, "Unable to parse java file %s\r\n", save_name);
    return 0;
  }

  const int link_depth = entry->depth - 1 > 0 ? entry->depth - 1 : 0;
  char base[text_size];
  base_path_of(*entry, options, own_name, base);

  const char* cursor = list->text;
  while (*cursor != '\0') {
    const char* end = std::strchr(cursor, '&');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - cursor)
                                              : std::strlen(cursor);
    if (length == 0) break;
    char name[text_size];
    // Names come from texts of under 500 bytes plus ".class": never cut.
    if (copy_text(name, std::string_view(cursor, length)) &&
        record_name(table, index, options, name, base, link_depth) != 0) {
      return -1;
    }
    if (end == nullptr) break;
    cursor = end + 1;
  }
  return 0;
}

}  // namespace corvane
