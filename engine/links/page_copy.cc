/*
 * Collects the rewritten page in a string, growing it as needed or, while a sink is set, passing
 * the held text on. capacity_ counts the terminator, so reserve is asked for one byte less. A
 * failed growth leaves the text as it was, whereas allocate has already dropped it.
 */
#include "engine/links/page_copy.h"

#include <new>

namespace corvane {
namespace {
constexpr std::size_t growth_margin = 8192;
}  // namespace

bool page_copy::allocate(std::size_t page_size) {
  release();
  // Divides before multiplying, so that a large page_size does not overflow on the way. For 10
  // bytes it gives 2 * 5 + 2 * 5 / 4 = 12, plus the margin.
  const std::size_t capacity = page_size / 4 * 5 + (page_size % 4) * 5 / 4 + growth_margin;
  try {
    data_.reserve(capacity - 1);  // the string's own zero byte is the last
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = capacity;
  return true;
}

bool page_copy::reuse_for(std::size_t page_size) {
  const std::size_t capacity = page_size / 4 * 5 + (page_size % 4) * 5 / 4 + growth_margin;
  if (capacity_ == 0 || capacity_ < capacity) return allocate(page_size);
  data_.clear();
  copied_up_to = 0;
  spill_to(nullptr, 0);
  return true;
}

bool page_copy::grow_to(std::size_t capacity) {
  try {
    data_.reserve(capacity - 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = capacity;
  return true;
}

bool page_copy::append(std::string_view text) {
  if (text.empty()) return true;
  if (sink_ && data_.size() + text.size() >= spill_from_) {
    // The held text goes first, so that the sink receives the page in order.
    if (!data_.empty()) {
      sink_->take(data_);
      spilled_ += data_.size();
      data_.clear();
    }
    // A long stretch goes as it is, never through the buffer.
    if (text.size() >= spill_from_) {
      sink_->take(text);
      spilled_ += text.size();
      return true;
    }
  }
  if (data_.size() + text.size() + 1 > capacity_ &&
      !grow_to(data_.size() + text.size() + growth_margin)) {
    return false;
  }
  data_.append(text);
  return true;
}

void page_copy::spill_to(page_copy_sink* sink, std::size_t from) {
  sink_ = sink;
  spill_from_ = from;
  spilled_ = 0;
}

bool page_copy::append_as_attribute(std::string_view text) {
  // Measured first, so that a failed growth leaves nothing half appended.
  std::size_t ampersands = 0;
  for (const char c : text) ampersands += c == '&' ? 1 : 0;
  if (ampersands == 0) return append(text);
  // Each "&" grows by four bytes as "&amp;", and 1 is for the terminator: "a&b" in an empty copy
  // needs 3 + 4 + 1 = 8. With this room secured the appends below need no growth, so their results
  // can be dropped.
  const std::size_t need = data_.size() + text.size() + 4 * ampersands + 1;
  if (need > capacity_ && !grow_to(need + growth_margin)) return false;
  std::size_t from = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', from)) {
    (void)append(text.substr(from, at - from));
    (void)append("&amp;");
    from = at + 1;
  }
  (void)append(text.substr(from));
  return true;
}

void page_copy::release() {
  data_ = std::string();
  capacity_ = 0;
  copied_up_to = 0;
  spill_to(nullptr, 0);
}

}  // namespace corvane
