#include "shell/slot_views.h"

#include "engine/transfer/slots.h"

namespace quenwick {

std::vector<slot_view> slot_views(const corvane::transfer_slot* slots, int count) {
  std::vector<slot_view> views;
  if (!slots || count <= 0) return views;
  views.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const corvane::transfer_slot& s = slots[i];
    slot_view v;
    v.state = static_cast<int>(s.state);
    v.save_name = s.save_name;
    v.status_code = s.block.status_code;
    v.size = s.block.size;
    v.content_length = s.block.content_length;
    views.push_back(v);
  }
  return views;
}

}  // namespace quenwick
