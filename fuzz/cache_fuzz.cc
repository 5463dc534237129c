// Reads arbitrary bytes back as an old cache: the first byte gives the
// length of the text that follows an index entry's key (its position line
// and whatever comes after), the rest is the data file.  Loading must never
// crash, read out of bounds or allocate more than the data file holds, and
// a body that comes back is always zero-terminated.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/transfer/cache.h"

namespace {

// One scratch directory per fuzzing process, rewritten for every input.
const std::string& scratch_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/corvane-cache-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return dir;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    std::abort();
  }
  std::fclose(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t tail_size = data[0] < size - 1 ? data[0] : size - 1;
  const std::string tail(reinterpret_cast<const char*>(data + 1), tail_size);
  const std::string record(reinterpret_cast<const char*>(data + 1 + tail_size),
                           size - 1 - tail_size);
  const std::string dir = scratch_dir();
  const std::string data_path = dir + "/old.dat";
  const std::string index_path = dir + "/old.ndx";
  const std::string save_path = dir + "/save.bin";
  write_file(index_path, "29\nMon, 21 Dec 1998 14:05:09 GMT9\nserver\n/f\n" + tail);
  write_file(data_path, record);

  corvane::session_memory memory;
  corvane::cache_context cache;
  cache.memory = &memory;
  if (corvane::open_old_cache(cache, data_path.c_str(), index_path.c_str()) != 0) return 0;
  corvane::response_block block =
      corvane::load_cached_response(cache, "server", "/f", save_path.c_str());
  if (block.size < 0 && block.status_code != -1) std::abort();
  if (block.body != nullptr) {
    if (block.size < 0 || static_cast<std::size_t>(block.size) > record.size()) std::abort();
    if (block.body[block.size] != '\0') std::abort();
  }
  char out[260];
  (void)corvane::read_counted_text(tail, out);
  corvane::close_cache(cache);
  return 0;
}
