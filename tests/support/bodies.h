// Response bodies made from the texts of a test.
#pragma once

#include <cstring>
#include <string_view>

#include "engine/transfer/http.h"

namespace corvane::testing {

// A body holding text followed by a zero byte, as a transfer leaves one.
inline body_buffer body_of(std::string_view text) {
  body_buffer body = allocate_body(text.size() + 1);
  if (body) {
    if (!text.empty()) std::memcpy(body.get(), text.data(), text.size());
    body[text.size()] = '\0';
  }
  return body;
}

}  // namespace corvane::testing
