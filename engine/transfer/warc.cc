/*
 * Records HTTP exchanges in a gzip-compressed WARC archive, with an index of the responses on
 * request. A capture is begun on an open writer, is fed the bytes sent and received, and is ended
 * by settle(), which hands a usable exchange to the writer and empties the capture. The capture
 * keeps a plain pointer, so the writer must outlive it. Each record becomes a gzip member of its
 * own, and offset_ marks the end of the last whole one: a failed write is cut back to it, and
 * open() finds it again in an existing file. The first failure is kept and stops later records.
 */
#include "engine/transfer/warc.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "engine/common/text.h"

namespace corvane {

namespace {

// Most bytes of a response head looked at for its blank line; a head that
// long is no HTTP the slots would take either.
constexpr std::size_t head_limit = 65536;
// Bytes moved between a spool file and the compressor at once.
constexpr std::size_t copy_step = 65536;

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The value of header name in head (its lines), lower case, "" when absent.
std::string header_value(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  // The first line with the name wins. The name must be given in lower case, since only the line's
  // side is lowered for the comparison.
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The length test makes the index valid, and the colon right after the name keeps a longer
    // header name with the same start from matching.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        lower_text(line.substr(0, name.size())) == name) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      return lower_text(value);
    }
  }
  return "";
}

// Position just past the blank line that ends a head, or npos.
std::size_t head_end(std::string_view text) {
  // Bare line feeds are accepted as well as CR LF. In "A\r\n\r\nB" the line feed at 2 is followed
  // by CR at 3 and LF at 4, so 5, the place of B, is returned.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (text[i + 1] == '\n') return i + 2;
    if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// write() may take only part of the data, so the rest is offered again, as it is after an
// interruption. No data at all counts as success.
bool write_fd(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

// ---- the capture --------------------------------------------------------

void warc_capture::begin(warc_writer* writer, std::string target) {
  // Cleared before the checks, so that a refused writer leaves an empty capture and not the
  // previous exchange.
  clear();
  if (!writer || !writer->is_open() || !writer->failure().empty()) return;
  writer_ = writer;
  target_ = std::move(target);
  // Taken once here and used for both the request and the response record.
  date_ = writer->wall_clock(nullptr);
}

void warc_capture::restart() {
  // begin() empties this object, so the writer and the target are taken out first.
  warc_writer* writer = writer_;
  std::string target = std::move(target_);
  begin(writer, std::move(target));
}

void warc_capture::clear() { *this = warc_capture{}; }

void warc_capture::sent(const char* data, std::size_t size) {
  if (!active()) return;
  // Judged from the first piece of the request, which has to hold the method and its space. An
  // answer to HEAD has no body, which take_head() needs to know.
  if (request_.empty()) head_request_ = size >= 5 && std::memcmp(data, "HEAD ", 5) == 0;
  try {
    request_.append(data, size);
  } catch (const std::bad_alloc&) {
    // The exchange goes on without its record: settle() writes nothing for a failed capture.
    failed_ = true;
  }
  request_digest_.add(data, size);
}

void warc_capture::spool(const char* data, std::size_t size) {
  if (failed_ || size == 0) return;
  block_digest_.add(data, size);
  length_ += size;
  // Once a spool file exists everything goes there, even a piece that would still fit in memory.
  // The record is read back as memory first and file second, so this keeps the bytes in order.
  if (!file_ && memory_.size() + size <= spool_memory_bytes) {
    try {
      memory_.append(data, size);
      return;
    } catch (const std::bad_alloc&) {
      // A spool file takes what memory cannot.
    }
  }
  if (!file_) file_.reset(writer_->spool_file());
  // Any failure to make or write the file gives up the record; later pieces then return at the
  // top.
  failed_ = !file_ || !write_fd(file_.get(), data, size);
}

void warc_capture::received(const char* data, std::size_t size) {
  if (!active() || ended_) return;
  if (head_done_) {
    take_body(data, size);
    return;
  }
  // The head is looked for in memory, where the first bytes always are.
  spool(data, size);
  if (failed_ || file_) {
    failed_ = true;  // a head past a megabyte: no answer the slots take
    return;
  }
  // All of memory is searched each time, since the blank line may be split between two pieces.
  const std::size_t end = head_end(memory_);
  if (end == std::string::npos) {
    if (memory_.size() > head_limit) failed_ = true;
    return;
  }
  // The body bytes of this piece are taken back out of the spool and
  // handed to the body's own count.
  const std::size_t body_bytes = memory_.size() - end;
  memory_.resize(end);
  length_ = end;
  // Bytes cannot be taken out of a digest, so it is started again over the head alone; take_body()
  // then adds the body through spool().
  block_digest_ = sha1_digest();
  block_digest_.add(memory_);
  head_size_ = end;
  take_head();
  if (status_ >= 100 && status_ < 200) {
    // An interim answer: the real one follows and is the record's.
    const std::string rest(data + (size - body_bytes), body_bytes);
    memory_.clear();
    length_ = 0;
    block_digest_ = sha1_digest();
    // take_head() marked the head as done, and an answer without a body as ended. Both are undone
    // so that the rest is searched for a new head. The call below does the same for several
    // interim answers in a row.
    head_done_ = false;
    ended_ = false;
    received(rest.data(), rest.size());
    return;
  }
  take_body(data + (size - body_bytes), body_bytes);
}

void warc_capture::take_head() {
  // Relies on received() having cut memory_ down to the head.
  const std::string_view head(memory_.data(), head_size_);
  head_done_ = true;
  status_ = 0;
  if (const std::size_t space = head.find(' '); space != std::string_view::npos) {
    // Three characters after the first space: "HTTP/1.1 304 Not Modified" gives 304. Text that is
    // no number gives 0.
    status_ = std::atoi(std::string(head.substr(space + 1, 3)).c_str());
  }
  mime_ = header_value(head, "content-type");
  // Parameters are dropped: "text/html; charset=utf-8" becomes "text/html".
  if (const std::size_t semi = mime_.find(';'); semi != std::string::npos) mime_.resize(semi);
  while (!mime_.empty() && mime_.back() == ' ') mime_.pop_back();
  chunked_ = header_value(head, "transfer-encoding").find("chunked") != std::string::npos;
  // Minus one stands for an unknown length: the body then runs until the caller settles the
  // capture. Chunked framing takes precedence over a Content-Length.
  body_left_ = -1;
  const std::string length = header_value(head, "content-length");
  if (!chunked_ && !length.empty()) body_left_ = std::atoll(length.c_str());
  // These answers have no body, whatever their headers say.
  if (head_request_ || status_ == 204 || status_ == 304 || (status_ >= 100 && status_ < 200)) {
    body_left_ = 0;
  }
  chunks_ = chunked_decoder{};
  payload_digest_ = sha1_digest();
  ended_ = body_left_ == 0 && !chunked_;
}

void warc_capture::take_body(const char* data, std::size_t size) {
  if (ended_ || size == 0) return;
  if (chunked_) {
    // The payload is the document the chunks carry; the record keeps the
    // chunk framing as it came, up to the last chunk's end.
    std::size_t used = 0;
    while (used < size) {
      // For "5\r\nhello\r\n" the payload digest gets the 5 bytes of "hello", while the spool and
      // its block digest get all 10.
      const chunked_piece piece = chunks_.feed(data + used, size - used);
      if (piece.status == chunked_status::body) payload_digest_.add(piece.data, piece.data_size);
      used += piece.consumed;
      if (piece.status == chunked_status::complete) {
        // Bytes past the last chunk are not counted in used, so they stay out of the record.
        ended_ = true;
        break;
      }
      // Nothing more can be decoded from this piece, but its bytes are still part of the answer as
      // it came and are spooled whole.
      if (piece.status == chunked_status::failed || piece.status == chunked_status::need_more) {
        used = size;
        break;
      }
    }
    spool(data, std::min(used, size));
    return;
  }
  std::size_t take = size;
  if (body_left_ >= 0) {
    // Never takes more than the declared length: with 10 bytes left and a piece of 16, 10 are
    // taken and the answer has ended.
    take = static_cast<std::size_t>(std::min<long long>(body_left_, static_cast<long long>(size)));
    body_left_ -= static_cast<long long>(take);
    ended_ = body_left_ == 0;
  }
  payload_digest_.add(data, take);
  spool(data, take);
}

void warc_capture::settle(bool keep) {
  // ended_ is not asked for, because a body without a declared length never sets it. Whether the
  // answer is complete is for the caller to say through keep.
  if (active() && keep && head_done_ && !failed_ && !request_.empty()) {
    writer_->write_exchange(*this);
  }
  clear();
}

// ---- the writer ---------------------------------------------------------

std::string new_record_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Without the library's generator the system's own is taken.
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  // The high four bits become 4 and the low four stay random: 0xff turns into 0x4f.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string id = "<urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += digits[bytes[i] >> 4];
    id += digits[bytes[i] & 15];
  }
  return id + ">";
}

// Decodes the file from its start and returns the offset after the last complete member that is
// not a request record. An empty file gives 0. The file position is moved, so the caller has to
// seek afterwards.
long long whole_members_length(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return 0;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect the gzip wrapper.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return 0;
  std::vector<unsigned char> in(copy_step);
  std::vector<unsigned char> out(copy_step);
  // A request record is written just before its response: one that ends
  // the whole members lost its answer to the kill, and goes with it.
  static constexpr std::string_view request_start = "WARC/1.1\r\nWARC-Type: request\r\n";
  std::string member_start;  // the first decoded bytes of the current member
  long long read_total = 0;  // file bytes read so far
  long long whole = 0;
  for (;;) {
    const ssize_t got = ::read(fd, in.data(), in.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    read_total += got;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    bool broken = false;
    while (z.avail_in > 0) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int r = inflate(&z, Z_NO_FLUSH);
      const std::size_t produced = out.size() - z.avail_out;
      // Only as many bytes as the comparison needs are kept; they may come from more than one
      // inflate() call.
      if (member_start.size() < request_start.size()) {
        member_start.append(reinterpret_cast<const char*>(out.data()),
                            std::min(produced, request_start.size() - member_start.size()));
      }
      if (r == Z_STREAM_END) {
        // zlib has not used avail_in of the bytes read: with 65536 read and 536 left over, the
        // member ended at 65000. A request does not move the mark, but the response after it moves
        // it past both.
        if (member_start != request_start) whole = read_total - z.avail_in;
        // The next member is a new gzip stream, so both the collected start and the decoder begin
        // afresh.
        member_start.clear();
        (void)inflateReset(&z);
        continue;
      }
      if (r != Z_OK && r != Z_BUF_ERROR) {
        broken = true;
        break;
      }
      // With input left and room for output, no progress means that the data cannot be decoded any
      // further.
      if (r == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0) {
        broken = true;
        break;
      }
    }
    if (broken) break;
  }
  inflateEnd(&z);
  return whole;
}

namespace {

// The "offset" value of an index line; -1 when there is none.
long long line_number(std::string_view line, std::string_view field) {
  // Matches the form index_line() writes, with the number in quotes; it serves for "length" as
  // well as "offset".
  const std::string key = "\"" + std::string(field) + "\": \"";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return -1;
  // Twenty characters are enough for any positive long long, and atoll() stops at the closing
  // quote.
  return std::atoll(std::string(line.substr(at + key.size(), 20)).c_str());
}

// The lines of file path that end with a line feed.
std::vector<std::string> whole_lines(const std::string& path) {
  std::vector<std::string> lines;
  descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // A missing index is no error here: it gives no lines, and open() then starts an empty one.
  if (!fd) return lines;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t at = 0;
  // Each line keeps its line feed, so replace_lines() can write it back unchanged. A tail without
  // one, as a broken-off write leaves, is not returned.
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end + 1 - at));
  }
  return lines;
}

// Writes lines to path through a temporary name, so that a crash leaves
// the old file or the new one, never half of one.
bool replace_lines(const std::string& path, const std::vector<std::string>& lines) {
  const std::string temporary = path + ".new";
  (void)::unlink(temporary.c_str());
  descriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return false;
  for (const std::string& line : lines) {
    if (!write_fd(fd.get(), line.data(), line.size())) return false;
  }
  // Some file systems report a write error only at close, so it is checked before the old file is
  // replaced. release() keeps the descriptor from being closed a second time.
  if (::close(fd.release()) != 0) return false;
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

warc_writer::~warc_writer() {
  if (!index_) return;
  index_.reset();
  // Readers search an index by its keys: it is sorted once the run ends.
  std::vector<std::string> lines = whole_lines(index_path_);
  // Each line starts with its key and then its time stamp, so plain byte order sorts by key and,
  // within a key, by time.
  std::sort(lines.begin(), lines.end());
  (void)replace_lines(index_path_, lines);
}

// Starts a new archive or continues an old one: checks the file, cuts it to its whole records,
// trims the index to match, then writes a warcinfo record. On false, reason is set and the archive
// is closed.
bool warc_writer::open(std::string_view name, bool cdx, std::string_view software,
                       std::string_view command, std::string& reason) {
  archive_name_ = std::string(name) + ".warc.gz";
  spool_prefix_ = archive_name_ + ".spool-XXXXXX";
  // Opened for reading too, since the old content is decoded below, and without truncation, since
  // its records are kept.
  archive_.reset(::open(archive_name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!archive_) {
    reason = archive_name_ + ": " + errno_text();
    return false;
  }
  // A file of that name that is no gzip data is somebody else's: it is
  // left alone rather than cut.
  unsigned char magic[2] = {};
  const ssize_t got = ::pread(archive_.get(), magic, sizeof magic, 0);
  // An empty file passes, as a new one is empty; a file of a single byte is refused.
  if (got > 0 && (got < 2 || magic[0] != 0x1f || magic[1] != 0x8b)) {
    reason = archive_name_ + ": not a web archive written by this program";
    archive_.reset();
    return false;
  }
  // What a killed run left half written goes before anything is added.
  offset_ = whole_members_length(archive_.get());
  if (::ftruncate(archive_.get(), offset_) != 0 || ::lseek(archive_.get(), offset_, SEEK_SET) < 0) {
    reason = archive_name_ + ": " + errno_text();
    archive_.reset();
    return false;
  }
  if (cdx) {
    index_path_ = std::string(name) + ".cdxj";
    std::vector<std::string> kept;
    for (std::string& line : whole_lines(index_path_)) {
      const long long at = line_number(line, "offset");
      const long long length = line_number(line, "length");
      // Lines that point past the cut are dropped: with the archive cut to 1000 bytes, a record at
      // 900 of length 200 would end at 1100. Lines without both numbers go too.
      if (at >= 0 && length > 0 && at + length <= offset_) kept.push_back(std::move(line));
    }
    // Also creates the file on a first run, which is why the open() below does not ask for
    // creation.
    if (!replace_lines(index_path_, kept)) {
      reason = index_path_ + ": " + errno_text();
      archive_.reset();
      return false;
    }
    index_.reset(::open(index_path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!index_) {
      reason = index_path_ + ": " + errno_text();
      archive_.reset();
      return false;
    }
  }
  std::string fields = "software: ";
  fields.append(software);
  fields +=
      "\r\nformat: WARC File Format 1.1\r\nconformsTo: "
      "http://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/"
      "\r\ncommand-line: ";
  fields.append(command);
  fields += "\r\n";
  sha1_digest digest;
  digest.add(fields);
  // Content-Length counts the fields alone, not this head. For the file name, a path without a
  // slash makes rfind() return npos, and npos + 1 is 0, so the whole name is taken.
  std::string head =
      "WARC/1.1\r\nWARC-Type: warcinfo\r\nWARC-Record-ID: " + new_record_id() +
      "\r\nWARC-Date: " + warc_date(wall_clock(nullptr)) +
      "\r\nWARC-Filename: " + archive_name_.substr(archive_name_.rfind('/') + 1) +
      "\r\nContent-Type: application/warc-fields\r\nWARC-Block-Digest: " + digest.text() +
      "\r\nContent-Length: " + std::to_string(fields.size()) + "\r\n\r\n" + fields;
  if (!write_member(head, nullptr, 0)) {
    reason = failure_;
    archive_.reset();
    index_.reset();
    return false;
  }
  return true;
}

int warc_writer::spool_file() const {
  // mkstemp() writes the chosen name over the X's, so it needs a changeable copy that ends in a
  // zero byte.
  std::vector<char> name(spool_prefix_.begin(), spool_prefix_.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return -1;
  // Nothing of it outlives the run, however the run ends.
  (void)::unlink(name.data());
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

void warc_writer::fail(const std::string& reason) {
  // Later failures usually follow from the first, so only the first reason is kept.
  if (failure_.empty()) failure_ = archive_name_ + ": " + reason;
  // The archive ends with its last whole record.
  if (archive_) (void)::ftruncate(archive_.get(), offset_);
}

bool warc_writer::write_all(const unsigned char* data, std::size_t size) {
  if (!write_fd(archive_.get(), data, size)) {
    fail(errno_text());
    return false;
  }
  return true;
}

// Appends one record as one gzip member: the head, then size bytes of the capture if there is one,
// then the closing blank lines. offset_ moves only when all of it was written.
bool warc_writer::write_member(const std::string& head, const warc_capture* capture,
                               std::size_t size) {
  if (!archive_ || !failure_.empty()) return false;
  // Truncating a file does not move its position, so each member seeks to its own start.
  if (::lseek(archive_.get(), offset_, SEEK_SET) < 0) {
    fail(errno_text());
    return false;
  }
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    fail("the compressor could not start");
    return false;
  }
  std::vector<unsigned char> out(copy_step);
  bool ok = true;
  auto feed = [&](const char* data, std::size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int r = deflate(&z, flush);
      // Other results are no failure here: feeding zero bytes, for example, gives Z_BUF_ERROR and
      // does no harm.
      if (r == Z_STREAM_ERROR) {
        fail("the compressor failed");
        ok = false;
        return;
      }
      // A full output buffer means that deflate() may hold more, so the loop runs until a call
      // leaves room in it.
      if (!write_all(out.data(), out.size() - z.avail_out)) {
        ok = false;
        return;
      }
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  if (ok && capture) {
    // Memory holds the first part of the answer and the spool file the rest. A size smaller than
    // memory, as for a revisit, never touches the file.
    const std::size_t in_memory = std::min(size, capture->memory_.size());
    feed(capture->memory_.data(), in_memory, Z_NO_FLUSH);
    std::size_t left = size - in_memory;
    if (ok && left > 0) {
      // The file was last written to, so its position is at the end and must go back to the start.
      if (!capture->file_ || ::lseek(capture->file_.get(), 0, SEEK_SET) != 0) {
        fail("the spool file is lost");
        ok = false;
      }
      std::vector<char> buffer(copy_step);
      while (ok && left > 0) {
        const ssize_t got =
            ::read(capture->file_.get(), buffer.data(), std::min(left, buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          fail("the spool file is short");
          ok = false;
          break;
        }
        feed(buffer.data(), static_cast<std::size_t>(got), Z_NO_FLUSH);
        left -= static_cast<std::size_t>(got);
      }
    }
  }
  // The two line ends that close a WARC record are not part of its Content-Length. Z_FINISH adds
  // the gzip trailer, without which whole_members_length() would not count the member.
  if (ok) feed("\r\n\r\n", 4, Z_FINISH);
  deflateEnd(&z);
  if (!ok) return false;
  // The position after the last write is the end of this member and the start of the next.
  const off_t end = ::lseek(archive_.get(), 0, SEEK_CUR);
  if (end < 0) {
    fail(errno_text());
    return false;
  }
  offset_ = end;
  return true;
}

void warc_writer::index_line(const warc_capture& capture, long long offset, long long length) {
  if (!index_) return;
  std::string digest = capture.payload_digest_.text();
  // The index holds the bare digest, while the records keep the "sha1:" label.
  if (digest.starts_with("sha1:")) digest.erase(0, 5);
  const std::string line =
      surt_key(capture.target_) + " " + index_stamp(capture.date_) +
      " {\"url\": " + json_quoted(capture.target_) +
      ", \"mime\": " + json_quoted(capture.mime_.empty() ? "unk" : capture.mime_) +
      ", \"status\": \"" + std::to_string(capture.status_) +
      "\", \"digest\": " + json_quoted(digest) + ", \"length\": \"" + std::to_string(length) +
      "\", \"offset\": \"" + std::to_string(offset) +
      "\", \"filename\": " + json_quoted(archive_name_.substr(archive_name_.rfind('/') + 1)) +
      "}\n";
  // The response is already whole in the archive. The reason is set directly because fail() would
  // name the archive and not the index.
  if (!write_fd(index_.get(), line.data(), line.size())) {
    if (failure_.empty()) failure_ = index_path_ + ": " + errno_text();
  }
}

void warc_writer::write_exchange(warc_capture& capture) {
  if (!archive_ || !failure_.empty()) return;
  // Both identifiers are made before either record, because each record names the other.
  const std::string request_id = new_record_id();
  const std::string response_id = new_record_id();
  const std::string date = warc_date(capture.date_);
  const bool revisit = capture.status_ == 304;
  std::string request_head = "WARC/1.1\r\nWARC-Type: request\r\nWARC-Record-ID: " + request_id +
                             "\r\nWARC-Date: " + date + "\r\nWARC-Target-URI: " + capture.target_ +
                             "\r\nWARC-Concurrent-To: " + response_id +
                             "\r\nContent-Type: application/http;msgtype=request\r\n"
                             "WARC-Block-Digest: " +
                             capture.request_digest_.text() +
                             "\r\nContent-Length: " + std::to_string(capture.request_.size()) +
                             "\r\n\r\n" + capture.request_;
  // A revisit keeps only the head of the answer: there is no body.
  const std::size_t size = revisit ? capture.head_size_ : capture.length_;
  std::string response_head = "WARC/1.1\r\nWARC-Type: ";
  response_head += revisit ? "revisit" : "response";
  response_head += "\r\nWARC-Record-ID: " + response_id + "\r\nWARC-Date: " + date +
                   "\r\nWARC-Target-URI: " + capture.target_ +
                   "\r\nWARC-Concurrent-To: " + request_id;
  if (revisit) {
    response_head +=
        "\r\nWARC-Profile: http://netpreserve.org/warc/1.1/revisit/server-not-modified"
        "\r\nWARC-Refers-To-Target-URI: " +
        capture.target_;
    response_head += "\r\nWARC-Block-Digest: " + capture.block_digest_.text();
  } else {
    response_head += "\r\nWARC-Block-Digest: " + capture.block_digest_.text() +
                     "\r\nWARC-Payload-Digest: " + capture.payload_digest_.text();
  }
  response_head += "\r\nContent-Type: application/http;msgtype=response\r\nContent-Length: " +
                   std::to_string(size) + "\r\n\r\n";
  // Kept because writing the request moves offset_. If the response then fails, fail() cuts only
  // back to the end of the request, and the code below cuts the rest.
  const long long before = offset_;
  if (!write_member(request_head, nullptr, 0)) return;
  const long long start = offset_;
  if (!write_member(response_head, &capture, size)) {
    // No request record without its answer.
    offset_ = before;
    (void)::ftruncate(archive_.get(), offset_);
    return;
  }
  // The length is that of the compressed member: a response that starts at 1300 and leaves offset_
  // at 6300 is indexed with offset 1300 and length 5000. Revisits get no line.
  if (!revisit) index_line(capture, start, offset_ - start);
}

}  // namespace corvane
