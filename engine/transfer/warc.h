// The web archive of a run (--warc-file=NAME): NAME.warc.gz in WARC 1.1,
// and with --warc-cdx its index NAME.cdxj.
//
// The archive opens with one warcinfo record (the software and the command
// line, secrets left out by the caller); then every exchange the slots
// complete gives a request record and a response record holding the bytes
// as they went over the connection (for https the HTTP inside TLS):
// chunk framing and content coding as the server sent them.  A 304 to a
// conditional request gives a revisit record.  Each record is a gzip
// member of its own, so a reader can seek to any record, and is written
// when its exchange ends: a run killed at any moment leaves complete
// records followed at most by one torn member, which the next run over the
// same archive cuts off before it appends.
//
// warc_capture is the per-slot spool of one exchange: the slots hand it
// every byte they send and receive.  The request and the head of the
// response are kept in memory; a response past spool_memory_bytes goes on
// into an unlinked temporary file beside the archive, so a large body is
// never held whole.  The digests are computed as the bytes arrive.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/files.h"
#include "engine/transfer/chunked.h"
#include "engine/transfer/warc_keys.h"

namespace corvane {

class warc_writer;

// Response bytes kept in memory before the spool goes to a file.
inline constexpr std::size_t spool_memory_bytes = 1024 * 1024;

class warc_capture {
 public:
  // Starts the capture of an exchange with target (the full web address)
  // for writer; a null writer leaves the capture off.
  void begin(warc_writer* writer, std::string target);
  // Forgets every byte: the request goes again on a fresh connection.
  void restart();
  // Forgets the exchange and turns the capture off.
  void clear();

  [[nodiscard]] bool active() const { return writer_ != nullptr; }

  // The bytes of the request as they were sent.
  void sent(const char* data, std::size_t size);
  // The bytes of the response as they were received; bytes past the
  // response's own end (by its length or its last chunk) are not kept.
  void received(const char* data, std::size_t size);

  // The response's status code once its head is whole, else 0.
  [[nodiscard]] int status() const { return head_done_ ? status_ : 0; }

  // Writes the exchange to the archive when its response head was whole
  // and keep is true, then forgets it (the capture stays on for a slot's
  // next exchange only after begin).
  void settle(bool keep);

 private:
  friend class warc_writer;
  void take_head();
  void take_body(const char* data, std::size_t size);
  void spool(const char* data, std::size_t size);

  warc_writer* writer_ = nullptr;
  std::string target_;
  std::time_t date_ = 0;
  std::string request_;
  sha1_digest request_digest_;
  bool head_request_ = false;
  // The response: in memory, and past spool_memory_bytes in file_.
  std::string memory_;
  descriptor file_;
  std::size_t length_ = 0;  // bytes of the response kept
  bool failed_ = false;     // the spool lost bytes: nothing is written
  sha1_digest block_digest_;
  sha1_digest payload_digest_;
  // The head, parsed once its blank line is in.
  bool head_done_ = false;
  std::size_t head_size_ = 0;
  int status_ = 0;
  std::string mime_;
  bool chunked_ = false;
  long long body_left_ = -1;  // bytes the length announces still to come; -1 none
  bool ended_ = false;        // the response's own end has been seen
  chunked_decoder chunks_;
};

class warc_writer {
 public:
  warc_writer() = default;
  warc_writer(const warc_writer&) = delete;
  warc_writer& operator=(const warc_writer&) = delete;
  // Sorts the index, when there is one.
  ~warc_writer();

  // Opens name + ".warc.gz" (and name + ".cdxj" with cdx) for appending,
  // a torn last member cut off first (and the index lines that point past
  // it), and writes the warcinfo record with software and command.  false
  // with the reason in reason when a file cannot be opened or written.
  [[nodiscard]] bool open(std::string_view name, bool cdx, std::string_view software,
                          std::string_view command, std::string& reason);
  [[nodiscard]] bool is_open() const { return static_cast<bool>(archive_); }

  // The first failure of a write after open ("" while there is none);
  // after one nothing more is written, and the archive ends with its last
  // whole record.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] const std::string& archive_name() const { return archive_name_; }

  // Writes the exchange of capture (see warc_capture::settle).
  void write_exchange(warc_capture& capture);

  // The wall clock of WARC-Date; tests may replace it.
  std::time_t (*wall_clock)(std::time_t*) = std::time;

  // A new temporary file beside the archive, already unlinked; -1 on
  // failure.
  [[nodiscard]] int spool_file() const;

 private:
  // Writes one gzip member holding head, then size bytes of capture's
  // response (null: none), then the record's end.  false after a failure,
  // whose reason is kept, the archive cut back to its last whole member.
  bool write_member(const std::string& head, const warc_capture* capture, std::size_t size);
  bool write_all(const unsigned char* data, std::size_t size);
  void fail(const std::string& reason);
  void index_line(const warc_capture& capture, long long offset, long long length);

  descriptor archive_;
  descriptor index_;
  std::string archive_name_;  // as given, for messages and the index
  std::string index_path_;
  std::string spool_prefix_;
  long long offset_ = 0;  // end of the last whole member
  std::string failure_;
};

// The random "<urn:uuid:...>" of a new record.
[[nodiscard]] std::string new_record_id();

// Length of the leading whole gzip members of file fd (read from its
// start), without a request record at their end: its response was not
// written whole.
[[nodiscard]] long long whole_members_length(int fd);

}  // namespace corvane
