// The page copy: the rewritten page that is saved in place of the received
// one.
//
// The walk appends every byte it passes, and the pipeline puts its
// replacements, removals and the page comment in between.  The buffer is
// first sized a quarter larger than the page plus 8192 bytes and grows by
// the need plus 8192 bytes, so that growth is rare.  A failed allocation is
// reported to the caller, which names the place in its memory message; the
// copy keeps what it held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/common/failure_places.h"

namespace corvane {

// The place numbers of its memory failures are in failure_places.h.

// Takes a page's copy piece by piece while it is made, for a page too
// large to be held twice, the page and its copy.
class page_copy_sink {
 public:
  virtual void take(std::string_view text) = 0;

 protected:
  ~page_copy_sink() = default;
};

class page_copy {
 public:
  page_copy() = default;
  page_copy(const page_copy&) = delete;
  page_copy& operator=(const page_copy&) = delete;

  // Allocates size * 5 / 4 + 8192 bytes and empties the copy.  false when
  // the memory cannot be had.
  [[nodiscard]] bool allocate(std::size_t page_size);

  // The same for the next page of a crawl, keeping the buffer when it
  // already has that room: a crawl rewrites thousands of pages, and a new
  // buffer of a page's size for each keeps the allocator busy merging the
  // freed ones.
  [[nodiscard]] bool reuse_for(std::size_t page_size);

  // Appends text, growing the buffer to the need plus 8192 bytes when
  // length + text + 1 would pass the capacity.  false when it cannot grow
  // (nothing is appended then).
  [[nodiscard]] bool append(std::string_view text);

  // Appends text as the value of an attribute whose character references
  // were decoded: every "&" is written as "&amp;", so that the page reads
  // back the same text.  false as for append (nothing is appended then).
  [[nodiscard]] bool append_as_attribute(std::string_view text);

  // The rewritten page so far (always followed by a zero byte once
  // allocated).
  std::string_view text() const { return data_; }
  std::size_t length() const { return data_.size(); }
  std::size_t capacity() const { return capacity_; }
  void release();

  // From now on the copy never holds from bytes or more: before an
  // append would make it, what it holds goes to sink, and so does an
  // appended text that long by itself; text() holds what came after the
  // last piece given.  A null sink ends that; so do allocate, reuse_for
  // and release.
  void spill_to(page_copy_sink* sink, std::size_t from);
  // The bytes given to the sink since spill_to.
  std::size_t spilled() const { return spilled_; }

  // First page byte that is neither copied nor replaced yet.
  std::size_t copied_up_to = 0;

 private:
  // A buffer of capacity bytes holding what the copy holds; false when it
  // cannot be had (the copy is unchanged).
  [[nodiscard]] bool grow_to(std::size_t capacity);

  std::string data_;  // its zero byte follows the text
  std::size_t capacity_ = 0;  // 0: no buffer
  page_copy_sink* sink_ = nullptr;
  std::size_t spill_from_ = 0;
  std::size_t spilled_ = 0;
};

}  // namespace corvane
