#include "engine/transfer/cache.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/common/files.h"
#include "engine/common/text.h"
#include "engine/transfer/outcomes.h"

namespace corvane {

struct cache_batch {
  // cache_batch_size bytes once a record was added; null before, or when
  // the memory could not be had (records then go out one by one).
  std::unique_ptr<char[]> data;
  std::size_t fill = 0;       // bytes waiting in data
  long long position = -1;    // data-file position of data[0]; -1 unknown
  // Index text of the records whose bytes are all waiting in data or
  // already written.
  std::string entries;
};

namespace {

// Reads a decimal number of at most limit from the front of text, which
// must be followed by a line feed.  Returns the number of characters
// consumed including the line feed, 0 when text does not start that way.
std::size_t read_number_line(std::string_view text, long long limit, long long* value) {
  std::size_t i = 0;
  long long n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const int digit = text[i] - '0';
    if (n > (limit - digit) / 10) return 0;
    n = n * 10 + digit;
    ++i;
  }
  if (i == 0 || i >= text.size() || text[i] != '\n') return 0;
  *value = n;
  return i + 1;
}

// Offsets of the fields in a record image.  The places of the pointer,
// stream and socket fields are kept (written as 0) so that the layout stays
// the one every existing cache file has.
constexpr std::size_t at_status_code = 0;
constexpr std::size_t at_write_to_disk = 4;
constexpr std::size_t at_body = 8;
constexpr std::size_t at_out_file = 12;
constexpr std::size_t at_size = 16;
constexpr std::size_t at_message = 20;
constexpr std::size_t at_content_type = 84;
constexpr std::size_t at_location = 116;
constexpr std::size_t at_content_length = 120;
constexpr std::size_t at_is_local_file = 124;
constexpr std::size_t at_socket = 128;
constexpr std::size_t at_local_file = 132;
constexpr std::size_t at_proxy_active = 136;
constexpr std::size_t at_proxy_host = 140;
constexpr std::size_t at_proxy_port = 1164;
constexpr std::size_t at_user_agent_given = 1168;
constexpr std::size_t at_user_agent = 1172;
static_assert(at_user_agent + sizeof(response_block::user_agent) == cache_record_image_size);
static_assert(at_content_type - at_message == sizeof(response_block::message));
static_assert(at_location - at_content_type == sizeof(response_block::content_type));
static_assert(at_proxy_port - at_proxy_host == sizeof(response_block::proxy_host));

// The document's validators ride in the tail of the proxy host field, which
// a host name never reaches and every writer fills with zeros: a reader
// that knows nothing of them reads the proxy host up to its terminator as
// before, and a record without them is byte for byte the earlier one.  A
// mark tells a tail that holds them; a proxy host long enough to reach
// the tail keeps the record without them (conditional requests then use
// the crawl's date, as for a server that gave none).
constexpr std::size_t at_validators = at_proxy_host + 512;
constexpr unsigned char validators_mark[4] = {'C', 'v', 'V', '1'};
constexpr std::size_t at_last_modified = at_validators + sizeof validators_mark;
constexpr std::size_t at_etag = at_last_modified + sizeof(response_block::last_modified);
static_assert(at_etag + sizeof(response_block::etag) <= at_proxy_port);

using record_image = unsigned char[cache_record_image_size];

void put_int(record_image& image, std::size_t at, int value) {
  const auto u = static_cast<std::uint32_t>(value);
  image[at] = static_cast<unsigned char>(u & 0xff);
  image[at + 1] = static_cast<unsigned char>((u >> 8) & 0xff);
  image[at + 2] = static_cast<unsigned char>((u >> 16) & 0xff);
  image[at + 3] = static_cast<unsigned char>((u >> 24) & 0xff);
}

int get_int(const record_image& image, std::size_t at) {
  const std::uint32_t u = static_cast<std::uint32_t>(image[at]) |
                          (static_cast<std::uint32_t>(image[at + 1]) << 8) |
                          (static_cast<std::uint32_t>(image[at + 2]) << 16) |
                          (static_cast<std::uint32_t>(image[at + 3]) << 24);
  return static_cast<int>(static_cast<std::int32_t>(u));
}

// Texts are stored zero-terminated and zero-padded to their field's size;
// a field that lost its terminator is cut one byte short of its end.
template <std::size_t N>
void put_text(record_image& image, std::size_t at, const char (&field)[N]) {
  const void* end = std::memchr(field, '\0', N - 1);
  const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : N - 1;
  std::memcpy(image + at, field, n);
  std::memset(image + at + n, 0, N - n);
}

template <std::size_t N>
void get_text(const record_image& image, std::size_t at, char (&field)[N]) {
  std::memcpy(field, image + at, N);
  field[N - 1] = '\0';
}

void encode_record(const response_block& block, record_image& image) {
  std::memset(image, 0, sizeof image);
  put_int(image, at_status_code, block.status_code);
  put_int(image, at_write_to_disk, block.write_to_disk);
  put_int(image, at_body, 0);
  put_int(image, at_out_file, 0);
  put_int(image, at_size, block.size);
  put_text(image, at_message, block.message);
  put_text(image, at_content_type, block.content_type);
  put_int(image, at_location, 0);
  put_int(image, at_content_length, block.content_length);
  put_int(image, at_is_local_file, block.is_local_file);
  put_int(image, at_socket, 0);
  put_int(image, at_local_file, 0);
  put_int(image, at_proxy_active, block.proxy_active);
  put_text(image, at_proxy_host, block.proxy_host);
  put_int(image, at_proxy_port, block.proxy_port);
  put_int(image, at_user_agent_given, block.user_agent_given);
  put_text(image, at_user_agent, block.user_agent);
  const bool validated = block.last_modified[0] || block.etag[0];
  if (validated &&
      strnlen(block.proxy_host, sizeof block.proxy_host) < at_validators - at_proxy_host) {
    std::memcpy(image + at_validators, validators_mark, sizeof validators_mark);
    put_text(image, at_last_modified, block.last_modified);
    put_text(image, at_etag, block.etag);
  }
}

// The places of pointers, streams and the socket mean nothing on disk and
// are not read; the block keeps its cleared values for them.
void decode_record(const record_image& image, response_block& block) {
  block.status_code = get_int(image, at_status_code);
  block.write_to_disk = get_int(image, at_write_to_disk);
  block.size = get_int(image, at_size);
  get_text(image, at_message, block.message);
  get_text(image, at_content_type, block.content_type);
  block.content_length = get_int(image, at_content_length);
  block.is_local_file = get_int(image, at_is_local_file);
  block.proxy_active = get_int(image, at_proxy_active);
  get_text(image, at_proxy_host, block.proxy_host);
  block.proxy_port = get_int(image, at_proxy_port);
  block.user_agent_given = get_int(image, at_user_agent_given);
  get_text(image, at_user_agent, block.user_agent);
  // Only the proxy host's own text is taken; its tail is read below.
  const std::size_t host_size = strnlen(block.proxy_host, sizeof block.proxy_host);
  std::memset(block.proxy_host + host_size, 0, sizeof block.proxy_host - host_size);
  if (host_size < at_validators - at_proxy_host &&
      std::memcmp(image + at_validators, validators_mark, sizeof validators_mark) == 0) {
    get_text(image, at_last_modified, block.last_modified);
    get_text(image, at_etag, block.etag);
  }
}

// A copy shorter than the length its server announced was cut (the
// connection ended early).  The record says so through the two lengths it
// has always carried, so records of earlier caches tell it as well.
bool is_cut_copy(const response_block& block) {
  return block.status_code == 200 && block.content_length > 0 && block.size < block.content_length;
}

std::string lookup_key(const char* host, const char* path) {
  std::string key = "\n";
  key += host ? host : "";
  key += '\n';
  key += path ? path : "";
  key += '\n';
  return key;
}

// Position of the first character after the key in the old index, or
// std::string_view::npos when there is no entry.
std::size_t find_entry(const cache_context& cache, const char* host, const char* path) {
  if (!cache.old_index_text) return std::string_view::npos;
  const std::string_view index(cache.old_index_text.get(), cache.old_index_size);
  // No exception leaves the engine: a key that cannot be built finds
  // nothing.
  try {
    const std::string key = lookup_key(host, path);
    const std::size_t at = index.find(key);
    return at == std::string_view::npos ? at : at + key.size();
  } catch (const std::bad_alloc&) {
    return std::string_view::npos;
  }
}

// Reads the record position that follows an entry's key: decimal digits
// ending with a line feed.  -1 when the text there is not such a number.
long long read_position(std::string_view text) {
  long long position = 0;
  return read_number_line(text, LONG_MAX, &position) ? position : -1;
}

void fail(response_block& block, const char* message) {
  block.status_code = status_failed;
  copy_text(block.message, message);
}

// Copies exactly count bytes from in to out in chunks of cache_copy_chunk.
// Returns 0, or -1 when in gives fewer bytes or a write falls short.
int copy_exactly(std::FILE* in, std::FILE* out, long long count) {
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[cache_copy_chunk]);
  if (!chunk) return -1;
  while (count > 0) {
    const std::size_t want =
        count < static_cast<long long>(cache_copy_chunk) ? static_cast<std::size_t>(count)
                                                         : cache_copy_chunk;
    const std::size_t got = std::fread(chunk.get(), 1, want, in);
    if (got != want) return -1;
    if (std::fwrite(chunk.get(), 1, got, out) != got) return -1;
    count -= static_cast<long long>(got);
  }
  return 0;
}

// Rewrites the save file from the next size bytes of the data file,
// through a temporary file that takes the save name only when whole: a
// copy that fails leaves the save file as it was.
void restore_save_file(made_directories& made, std::FILE* data, const char* save_name, int size,
                       response_block& block) {
  staged_file out;
  if (!out.open(made, save_name)) {
    fail(block, msg_cache_read_2);
    return;
  }
  std::unique_ptr<char[]> chunk(new (std::nothrow) char[cache_copy_chunk]);
  if (!chunk) {
    fail(block, msg_cache_memory);
    return;
  }
  long long left = size;
  while (left > 0) {
    const std::size_t want =
        left < static_cast<long long>(cache_copy_chunk) ? static_cast<std::size_t>(left)
                                                        : cache_copy_chunk;
    const std::size_t got = std::fread(chunk.get(), 1, want, data);
    if (got == 0) {
      // The length was checked before; a data file that shrank since is
      // still a body shorter than recorded.
      fail(block, msg_cache_read);
      return;
    }
    if (!out.write(chunk.get(), got)) break;
    left -= static_cast<long long>(got);
  }
  // A save file that cannot take its name (a directory there) is one that
  // cannot be created; one whose bytes did not all go, a write error.
  const int committed = out.commit();
  if (committed < 0) fail(block, committed == -2 ? msg_cache_read_2 : msg_cache_read_1);
}

// The waiting entries go to the index, in one write.  They are dropped
// either way.
int write_entries(cache_batch& batch, std::FILE* index) {
  if (batch.entries.empty()) return 0;
  const std::size_t n = batch.entries.size();
  const bool ok = std::fwrite(batch.entries.data(), 1, n, index) == n && std::fflush(index) == 0;
  batch.entries.clear();
  return ok ? 0 : -1;
}

// A write of the data file fell short: what it holds from here on is
// unknown, so no waiting entry may point at it.
void lose_waiting(cache_batch& batch) {
  batch.fill = 0;
  batch.position = -1;
  batch.entries.clear();
}

// Writes the bytes waiting in the batch, then (only when that succeeded)
// the waiting entries.
int write_batch(cache_batch& batch, std::FILE* data, std::FILE* index) {
  if (batch.fill > 0) {
    if (std::fwrite(batch.data.get(), 1, batch.fill, data) != batch.fill ||
        std::fflush(data) != 0) {
      lose_waiting(batch);
      return -1;
    }
    batch.position += static_cast<long long>(batch.fill);
    batch.fill = 0;
  }
  return write_entries(batch, index);
}

// Adds n bytes of the record being stored.  A full batch is written
// first; whole batches of a large body are written from where they are
// rather than copied, so every write but the last of a crawl is exactly
// cache_batch_size bytes.
int append_bytes(cache_batch& batch, std::FILE* data, std::FILE* index, const char* bytes,
                 std::size_t n) {
  while (n > 0) {
    if (batch.fill == cache_batch_size && write_batch(batch, data, index) != 0) return -1;
    if (batch.fill == 0 && n >= cache_batch_size) {
      const std::size_t whole = n - n % cache_batch_size;
      if (std::fwrite(bytes, 1, whole, data) != whole || std::fflush(data) != 0) {
        lose_waiting(batch);
        return -1;
      }
      batch.position += static_cast<long long>(whole);
      bytes += whole;
      n -= whole;
      continue;
    }
    const std::size_t take = std::min(n, cache_batch_size - batch.fill);
    std::memcpy(batch.data.get() + batch.fill, bytes, take);
    batch.fill += take;
    bytes += take;
    n -= take;
  }
  return 0;
}

// The batch of the context, made when first needed, ready to take a
// record: its buffer had and the data file's position known.  Null when
// the memory cannot be had or the position not learnt.
cache_batch* ready_batch(cache_context& cache) {
  if (!cache.batch) {
    cache.batch = std::shared_ptr<cache_batch>(new (std::nothrow) cache_batch);
    if (!cache.batch) return nullptr;
  }
  cache_batch& batch = *cache.batch;
  if (!batch.data) {
    batch.data.reset(new (std::nothrow) char[cache_batch_size]);
    if (!batch.data) return nullptr;
  }
  if (batch.position < 0) {
    if (std::fflush(cache.new_data) != 0) return nullptr;
    const long at = std::ftell(cache.new_data);
    if (at < 0) return nullptr;
    batch.position = at;
    batch.fill = 0;
  }
  return &batch;
}

// The index entry of a record: the counted "host\npath\n" and the
// position, as store_cached_response writes them.  Added whole or not at
// all: the room is reserved first, and only that can throw (when memory
// runs out).
bool append_entry_text(std::string& entries, const char* host, const char* path,
                       long long position) {
  const std::size_t host_size = host ? std::strlen(host) : 0;
  const std::size_t path_size = path ? std::strlen(path) : 0;
  const std::size_t key_size = host_size + path_size + 2;
  if (key_size > INT_MAX) return false;
  char count[32];
  char at[32];
  const int c = std::snprintf(count, sizeof count, "%d\n", static_cast<int>(key_size));
  const int a = std::snprintf(at, sizeof at, "%lld\n", position);
  if (c < 0 || static_cast<std::size_t>(c) >= sizeof count || a < 0 ||
      static_cast<std::size_t>(a) >= sizeof at) {
    return false;
  }
  entries.reserve(entries.size() + static_cast<std::size_t>(c) + key_size +
                  static_cast<std::size_t>(a));
  entries.append(count, static_cast<std::size_t>(c));
  entries.append(host ? host : "", host_size);
  entries += '\n';
  entries.append(path ? path : "", path_size);
  entries += '\n';
  entries.append(at, static_cast<std::size_t>(a));
  return true;
}

}  // namespace

std::unique_ptr<char[]> read_whole_file(const char* path, std::size_t* size) {
  if (size) *size = 0;
  unique_file in(std::fopen(to_native_path(path).c_str(), "rb"));
  if (!in) return nullptr;
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return nullptr;
  const long length = std::ftell(in.get());
  if (length <= 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) return nullptr;
  // Some systems open a directory as a stream that reports a huge length;
  // a first byte that cannot be read stops that before any allocation.
  const int first = std::fgetc(in.get());
  if (first == EOF || std::ungetc(first, in.get()) == EOF) return nullptr;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(length) + 1]);
  if (!buffer) return nullptr;
  // A file that shrank since its length was taken gives what is there.
  const std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(length), in.get());
  if (got == 0) return nullptr;
  buffer[got] = '\0';
  if (size) *size = got;
  return buffer;
}

int write_counted_text(std::FILE* stream, std::string_view text) {
  if (!stream || text.size() > INT_MAX) return -1;
  if (std::fprintf(stream, "%d\n", static_cast<int>(text.size())) < 0) return -1;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return -1;
  return 0;
}

int read_counted_text(std::string_view text, char* out, std::size_t capacity) {
  out[0] = '\0';
  long long length = 0;
  const std::size_t line = read_number_line(text, INT_MAX, &length);
  if (line == 0) return -1;
  const auto n = static_cast<std::size_t>(length);
  if (n > text.size() - line || n >= capacity) return -1;
  std::memcpy(out, text.data() + line, n);
  out[n] = '\0';
  return static_cast<int>(length);
}

bool has_cached_response(const cache_context& cache, const char* host, const char* path) {
  return find_entry(cache, host, path) != std::string_view::npos;
}

int store_cached_response(const response_block& block, const char* host, const char* path,
                          const char* save_name, std::FILE* new_index, std::FILE* new_data) {
  if (!new_index || !new_data || block.size < 0) return -1;
  if (!block.write_to_disk && block.size > 0 && !block.body) return -1;
  if (std::fflush(new_data) != 0 || std::fflush(new_index) != 0) return -1;
  const long position = std::ftell(new_data);
  if (position < 0) return -1;

  record_image image;
  encode_record(block, image);
  if (std::fwrite(image, 1, sizeof image, new_data) != sizeof image) return -1;
  if (block.write_to_disk) {
    // Exactly size bytes follow the image, whatever the save file holds
    // now, so that the record stays readable; a shorter file fails.
    unique_file in(std::fopen(to_native_path(save_name ? save_name : "").c_str(), "rb"));
    if (!in) return -1;
    if (copy_exactly(in.get(), new_data, block.size) != 0) return -1;
  } else if (block.size > 0) {
    const auto n = static_cast<std::size_t>(block.size);
    if (std::fwrite(block.body.get(), 1, n, new_data) != n) return -1;
  }
  // The entry is written only once the record is known to be on its way to
  // disk, so that no entry points to a record that was never written.
  if (std::fflush(new_data) != 0) return -1;

  std::string entry;
  try {
    entry = host ? host : "";
    entry += '\n';
    entry += path ? path : "";
    entry += '\n';
  } catch (const std::bad_alloc&) {
    return -1;  // no exception leaves the engine; the record gets no entry
  }
  if (write_counted_text(new_index, entry) != 0) return -1;
  if (std::fprintf(new_index, "%ld\n", position) < 0) return -1;
  return std::fflush(new_index) == 0 ? 0 : -1;
}

int add_cached_response(cache_context& cache, const response_block& block, const char* host,
                        const char* path, const char* save_name) {
  std::FILE* data = cache.new_data;
  std::FILE* index = cache.new_index;
  if (!index || !data || block.size < 0) return -1;
  if (!block.write_to_disk && block.size > 0 && !block.body) return -1;
  cache_batch* ready = ready_batch(cache);
  if (!ready) {
    // Without a batch the record goes out on its own, after whatever
    // waits, so that the order of records and entries stays the same.
    if (cache.batch && cache.batch->data && write_batch(*cache.batch, data, index) != 0) return -1;
    if (cache.batch) cache.batch->position = -1;
    return store_cached_response(block, host, path, save_name, index, data);
  }
  cache_batch& batch = *ready;
  const long long position = batch.position + static_cast<long long>(batch.fill);

  record_image image;
  encode_record(block, image);
  if (append_bytes(batch, data, index, reinterpret_cast<const char*>(image), sizeof image) != 0) {
    return -1;
  }
  if (block.write_to_disk) {
    // The same bytes as store_cached_response leaves, also when the save
    // file is missing or short: the image and the whole chunks before the
    // short one, with no entry.
    unique_file in(std::fopen(to_native_path(save_name ? save_name : "").c_str(), "rb"));
    if (!in) return -1;
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[cache_copy_chunk]);
    if (!chunk) return -1;
    long long left = block.size;
    while (left > 0) {
      const std::size_t want = left < static_cast<long long>(cache_copy_chunk)
                                   ? static_cast<std::size_t>(left)
                                   : cache_copy_chunk;
      if (std::fread(chunk.get(), 1, want, in.get()) != want) return -1;
      if (append_bytes(batch, data, index, chunk.get(), want) != 0) return -1;
      left -= static_cast<long long>(want);
    }
  } else if (block.size > 0 && append_bytes(batch, data, index, block.body.get(),
                                            static_cast<std::size_t>(block.size)) != 0) {
    return -1;
  }
  // No exception leaves the engine; a record whose entry cannot be held
  // gets none.
  try {
    return append_entry_text(batch.entries, host, path, position) ? 0 : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int flush_cached_responses(cache_context& cache) {
  if (!cache.batch || !cache.new_data || !cache.new_index) return 0;
  return write_batch(*cache.batch, cache.new_data, cache.new_index);
}

namespace {

enum class record_read { found, not_found, unusable };

// Finds the entry of host and path, reads its record image into block and
// leaves the old data file right after the image.  remaining receives how
// many bytes the data file holds after the image.
record_read read_record_head(const cache_context& cache, const char* host, const char* path,
                             response_block& block, long long& remaining) {
  const std::size_t after_key = find_entry(cache, host, path);
  if (after_key == std::string_view::npos) return record_read::not_found;
  const std::string_view index(cache.old_index_text.get(), cache.old_index_size);
  const long long position = read_position(index.substr(after_key));
  std::FILE* data = cache.old_data;
  long length = -1;
  if (data && std::fseek(data, 0, SEEK_END) == 0) length = std::ftell(data);
  const long long image_size = static_cast<long long>(cache_record_image_size);
  record_image image;
  if (position < 0 || length < 0 || position > length - image_size ||
      std::fseek(data, static_cast<long>(position), SEEK_SET) != 0 ||
      std::fread(image, 1, sizeof image, data) != sizeof image) {
    return record_read::unusable;
  }
  decode_record(image, block);
  if (block.size < 0) {
    block.size = 0;
    return record_read::unusable;
  }
  remaining = length - position - image_size;
  return record_read::found;
}

}  // namespace

cached_facts cached_response_facts(const cache_context& cache, const char* host, const char* path) {
  cached_facts facts;
  response_block block{};
  long long remaining = 0;
  if (read_record_head(cache, host, path, block, remaining) != record_read::found) return facts;
  facts.found = true;
  facts.whole = !is_cut_copy(block) && block.size <= remaining;
  (void)copy_text(facts.last_modified, block.last_modified);
  (void)copy_text(facts.etag, block.etag);
  return facts;
}

response_block load_cached_response(const cache_context& cache, const char* host, const char* path,
                                    const char* save_name) {
  response_block block{};
  long long remaining = 0;
  switch (read_record_head(cache, host, path, block, remaining)) {
    case record_read::not_found:
      copy_text(block.message, msg_cache_not_found);
      return block;
    case record_read::unusable:
      fail(block, msg_cache_read_3);
      return block;
    case record_read::found:
      break;
  }
  std::FILE* data = cache.old_data;
  // Checked before anything is read or written: the cut copy is not the
  // document, and a good save file must not be replaced by it.
  if (is_cut_copy(block)) {
    block.write_to_disk = 0;
    fail(block, msg_cache_cut);
    return block;
  }
  // A damaged size must not drive an allocation or a copy beyond what the
  // data file really holds after the image.
  const bool truncated = block.size > remaining;

  if (starts_with_nocase(block.content_type, "text/html")) {
    block.write_to_disk = 0;
    if (truncated) {
      fail(block, msg_cache_read);
      return block;
    }
    const auto n = static_cast<std::size_t>(block.size);
    body_buffer body = allocate_body(n + 1);
    if (!body) {
      fail(block, msg_cache_memory);
      return block;
    }
    if (std::fread(body.get(), 1, n, data) != n) {
      fail(block, msg_cache_read);
      return block;
    }
    body[n] = '\0';
    block.body = std::move(body);
    return block;
  }

  block.write_to_disk = 1;
  if (truncated) {
    // Checked before the save file is touched, so that a good copy on disk
    // is not replaced by a cut one.
    fail(block, msg_cache_read);
    return block;
  }
  const char* name = save_name ? save_name : "";
  if (file_size(name) == static_cast<long long>(block.size)) return block;
  restore_save_file(cache.memory->directories, data, name, block.size, block);
  return block;
}

int open_old_cache(cache_context& cache, const char* data_path, const char* index_path) {
  std::size_t size = 0;
  std::unique_ptr<char[]> text = read_whole_file(index_path, &size);
  if (!text || file_size(data_path) <= 0) return -1;
  std::FILE* data = std::fopen(to_native_path(data_path).c_str(), "rb");
  if (!data) return -1;
  if (read_counted_text(std::string_view(text.get(), size), cache.old_date) < 0) {
    // A damaged header only loses the date of conditional requests; the
    // entries after it are still found by their keys.
    cache.old_date[0] = '\0';
  }
  cache.old_data = data;
  cache.old_index_size = size;
  cache.old_index_text = std::move(text);
  return 0;
}

int open_new_cache(cache_context& cache, const char* data_path, const char* index_path,
                   const char* date) {
  unique_file data(open_for_write(cache.memory->directories, data_path));
  unique_file index(open_for_write(cache.memory->directories, index_path));
  if (!data || !index) return -1;
  (void)std::setvbuf(data.get(), nullptr, _IONBF, 0);
  if (write_counted_text(index.get(), date ? date : "") != 0 || std::fflush(index.get()) != 0) {
    return -1;
  }
  cache.new_data = data.release();
  cache.new_index = index.release();
  return 0;
}

int close_cache(cache_context& cache) {
  int result = flush_cached_responses(cache);
  cache.batch.reset();
  for (std::FILE** stream : {&cache.new_data, &cache.new_index}) {
    if (*stream && std::fclose(*stream) != 0) result = -1;
    *stream = nullptr;
  }
  // Only ever read: closing it can lose nothing.
  if (cache.old_data) (void)std::fclose(cache.old_data);
  cache.old_data = nullptr;
  cache.old_index_text.reset();
  cache.old_index_size = 0;
  return result;
}

}  // namespace corvane
