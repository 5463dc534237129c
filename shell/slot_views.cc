#include "shell/slot_views.h"

// The slot record arrives with the transfer layer; until it is built the
// shell shows no rows (the figures and captions still work).
#if __has_include("engine/transfer/slots.h")
#include "engine/transfer/slots.h"
#define QUENWICK_HAS_SLOTS 1
#endif

namespace quenwick {

std::vector<slot_view> slot_views(const corvane::transfer_slot* slots, int count) {
  std::vector<slot_view> views;
#ifdef QUENWICK_HAS_SLOTS
  if (!slots || count <= 0) return views;
  views.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const corvane::transfer_slot& s = slots[i];
    slot_view v;
    v.state = static_cast<int>(s.state);
    v.save_name = s.save_name;
    v.status_code = static_cast<int>(s.block.status_code);
    v.size = static_cast<long long>(s.block.size);
    v.content_length = static_cast<long long>(s.block.content_length);
    views.push_back(v);
  }
#else
  (void)slots;
  // Without the record there is nothing to read, but one free view keeps
  // the refresh from taking this for the start-of-crawl reset.
  if (count > 0) views.emplace_back();
#endif
  return views;
}

}  // namespace quenwick
