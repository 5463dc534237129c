#include "engine/crawl/cache_rotation.h"

#include <cstdio>
#include <string>

#include "engine/common/files.h"

namespace corvane {
namespace {

// Engine-form path under log_path.
std::string cache_file(const char* log_path, const char* name) {
  std::string path = log_path ? log_path : "";
  path += "lkv-cache/";
  path += name;
  return path;
}

void remove_cache_file(made_directories& made, const std::string& path) {
  // A file that is not there is fine: the aim is only that it is gone.
  // One that stays is a half pair, or an old file that the rename over
  // it replaces or reports.
  remove_file(made, path.c_str());
}

bool rename_file(const std::string& from, const std::string& to, std::FILE* error_log) {
  if (std::rename(to_native_path(from).c_str(), to_native_path(to).c_str()) == 0) return true;
  if (error_log) std::fprintf(error_log, "Unable to rename %s to %s\r\n", from.c_str(), to.c_str());
  return false;
}

}  // namespace

bool rotate_cache_files(made_directories& made, const char* log_path, std::FILE* error_log) {
  const std::string new_data = cache_file(log_path, "new.dat");
  const std::string new_index = cache_file(log_path, "new.ndx");
  const std::string old_data = cache_file(log_path, "old.dat");
  const std::string old_index = cache_file(log_path, "old.ndx");
  // A cache directory that cannot be reached without following a link is
  // left alone: the files behind it are not the run's.
  if (made.directory_of(new_data) == -1) return false;
  if (file_exists(new_data.c_str()) && file_exists(new_index.c_str())) {
    remove_cache_file(made, old_data);
    remove_cache_file(made, old_index);
    const bool data_moved = rename_file(new_data, old_data, error_log);
    const bool index_moved = rename_file(new_index, old_index, error_log);
    return data_moved && index_moved;
  }
  remove_cache_file(made, new_data);
  remove_cache_file(made, new_index);
  return true;
}

void open_crawl_cache(cache_context& cache, const char* log_path, const char* date) {
  if (!rotate_cache_files(cache.memory->directories, log_path, cache.error_log)) return;
  const std::string old_data = cache_file(log_path, "old.dat");
  const std::string old_index = cache_file(log_path, "old.ndx");
  // Without a usable old pair the crawl simply works without one.
  (void)open_old_cache(cache, old_data.c_str(), old_index.c_str());
  const std::string new_data = cache_file(log_path, "new.dat");
  const std::string new_index = cache_file(log_path, "new.ndx");
  // Without a new pair the crawl writes no cache; the stream fields stay
  // null and the store step checks them.
  (void)open_new_cache(cache, new_data.c_str(), new_index.c_str(), date);
}

}  // namespace corvane
