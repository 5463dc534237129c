/*
 * Turns an engine snapshot into the list the progress window draws from; a null or empty transfer
 * array gives an empty list.
 */
#include "shell/slot_views.h"

namespace quenwick {

std::vector<slot_view> slot_views(const corvane::progress_snapshot& progress) {
  std::vector<slot_view> views;
  if (!progress.transfers || progress.transfer_count <= 0) return views;
  views.reserve(static_cast<std::size_t>(progress.transfer_count));
  for (int i = 0; i < progress.transfer_count; ++i) {
    const corvane::transfer_progress& t = progress.transfers[i];
    slot_view v;
    v.state = static_cast<int>(t.phase);
    // A null name becomes "", as no string or view may be built from null.
    v.save_name = t.save_name ? t.save_name : "";
    v.status_code = t.status_code;
    v.size = t.size;
    v.content_length = t.content_length;
    views.push_back(v);
  }
  return views;
}

}  // namespace quenwick
