#include "engine/links/page_copy.h"

#include <cstring>
#include <new>

namespace corvane {
namespace {
constexpr std::size_t growth_margin = 8192;
}  // namespace

bool page_copy::allocate(std::size_t page_size) {
  release();
  const std::size_t capacity = page_size / 4 * 5 + (page_size % 4) * 5 / 4 + growth_margin;
  try {
    data_.reset(new char[capacity]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  capacity_ = capacity;
  data_[0] = '\0';
  return true;
}

bool page_copy::reuse_for(std::size_t page_size) {
  const std::size_t capacity = page_size / 4 * 5 + (page_size % 4) * 5 / 4 + growth_margin;
  if (!data_ || capacity_ < capacity) return allocate(page_size);
  length_ = 0;
  copied_up_to = 0;
  data_[0] = '\0';
  return true;
}

bool page_copy::append(std::string_view text) {
  if (text.empty()) return true;
  if (length_ + text.size() + 1 > capacity_) {
    const std::size_t capacity = length_ + text.size() + growth_margin;
    std::unique_ptr<char[]> grown;
    try {
      grown.reset(new char[capacity]);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (length_ > 0) std::memcpy(grown.get(), data_.get(), length_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_.get() + length_, text.data(), text.size());
  length_ += text.size();
  data_[length_] = '\0';
  return true;
}

void page_copy::release() {
  data_.reset();
  length_ = 0;
  capacity_ = 0;
  copied_up_to = 0;
}

}  // namespace corvane
