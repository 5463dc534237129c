#include "engine/naming/name_clash.h"

#include <climits>
#include <vector>

#include "engine/common/text.h"
#include "engine/naming/url.h"

namespace corvane {
namespace {

bool same_nocase(const char* a, std::string_view b) {
  if (a == nullptr) return false;
  const std::string_view av(a);
  // Exact equality, the usual case, is settled without folding.
  return av.size() == b.size() && (av == b || equal_nocase(av, b) != 0);
}

// A candidate split for renaming: the base without a "-n" suffix, the
// extension, and the number the next name gets.
struct split_candidate {
  std::string stem;
  std::string ext;
  long long next = 2;
  bool had_number = false;  // the base ended in "-" and digits
};

split_candidate split_for_rename(const std::string& x) {
  std::size_t ext_at = x.size();
  for (std::size_t i = x.size(); i > 0; --i) {
    const char c = x[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      ext_at = i - 1;
      break;
    }
  }
  split_candidate s;
  s.stem = x.substr(0, ext_at);
  s.ext = x.substr(ext_at);
  std::size_t j = s.stem.size();
  while (j > 0 && s.stem[j - 1] >= '0' && s.stem[j - 1] <= '9') --j;
  if (j == 0 || s.stem[j - 1] != '-') return s;
  long long value = 2;  // a bare "-" continues as if it had been "-2"
  if (j < s.stem.size()) {
    value = 0;
    for (std::size_t k = j; k < s.stem.size(); ++k) {
      value = value * 10 + (s.stem[k] - '0');
      // A number too large for the next suffix is part of the name: the
      // suffix starts again at 2 behind it, so the search still ends.
      if (value > INT_MAX - 1) return s;
    }
    s.had_number = true;
  }
  s.next = value + 1;
  s.stem.erase(j - 1);
  return s;
}

// stem + "-n" + ext.  With short names the stem's last component is cut to
// 7 - (digits of n) characters; a name longer than room loses characters
// from that component too.  Both cuts only grow with n, so the name for n
// is the same whether reached step by step or directly.  False when the
// name cannot be made to fit.
bool numbered_name(const split_candidate& s, long long n, bool short_names, std::size_t room,
                   std::string& out) {
  const std::string suffix = '-' + std::to_string(n);
  std::string stem = s.stem;
  const std::size_t slash = stem.rfind('/');
  const std::size_t comp = slash == std::string::npos ? 0 : slash + 1;
  if (short_names) {
    const std::size_t digits = suffix.size() - 1;
    const std::size_t keep = digits >= 7 ? 0 : 7 - digits;
    if (stem.size() - comp > keep) stem.resize(comp + keep);
  }
  const std::size_t total = stem.size() + suffix.size() + s.ext.size();
  if (total > room) {
    const std::size_t excess = total - room;
    if (stem.size() - comp < excess) return false;
    stem.resize(stem.size() - excess);
  }
  out = stem + suffix + s.ext;
  return true;
}

std::string folded(std::string_view a, std::string_view b) {
  std::string k;
  k.reserve(a.size() + b.size());
  for (char c : a) k.push_back(to_lower_ascii(c));
  for (char c : b) k.push_back(to_lower_ascii(c));
  return k;
}

// The same document: same address, and the path equal to the decoded path
// or to the path as given (so a link with a query or an escape that is met
// again keeps its name instead of taking a new one each time).
bool same_document(const link_table& table, int i, const clash_query& q) {
  const link_entry* e = table.entries[static_cast<std::size_t>(i)];
  if (!same_nocase(e->address, q.address)) return false;
  if (same_nocase(e->path, q.working) || same_nocase(e->path, q.raw_path)) return true;
  if (!q.dot_segments_ignored || e->path == nullptr) return false;
  char held[url_text_size];
  char asked[url_text_size];
  const std::size_t held_length = drop_dot_segments(e->path, held);
  const std::size_t asked_length = drop_dot_segments(q.raw_path, asked);
  return held_length == asked_length &&
         (held_length == 0 || equal_nocase(std::string_view(held, held_length),
                                           std::string_view(asked, asked_length)) != 0);
}

class clash_search {
 public:
  clash_search(const link_table& table, int count, const clash_query& q)
      : table_(table), count_(count < table.count ? count : table.count), q_(q) {}

  // The newest holder of the candidate, -1 when it is free.
  int holder(const std::string& candidate) {
    full_.assign(q_.mirror);
    full_ += candidate;
    return newest_name_holder(table_, full_, count_);
  }

  bool same_document(int i) const { return corvane::same_document(table_, i, q_); }

  // The first number in [first, limit) whose name is held, newest holder
  // first, by this same document; limit when there is none.  Only entries
  // of this document can end the search early, so only they are looked at.
  long long first_own_name(const split_candidate& s, long long first, long long limit) {
    std::vector<int> docs;
    find_documents(table_, q_.address, q_.working, count_, docs);
    if (q_.raw_path != q_.working) find_documents(table_, q_.address, q_.raw_path, count_, docs);
    long long best = limit;
    std::string name;
    for (int i : docs) {
      const link_entry* e = table_.entries[static_cast<std::size_t>(i)];
      if (e->save_name_length < 0 || e->save_name == nullptr) continue;
      const std::string_view held(e->save_name);
      if (held.size() < q_.mirror.size() ||
          (!q_.mirror.empty() && equal_nocase(held.substr(0, q_.mirror.size()), q_.mirror) == 0)) {
        continue;
      }
      const std::string own(held.substr(q_.mirror.size()));
      const split_candidate parts = split_for_rename(own);
      if (!parts.had_number) continue;
      const long long number = parts.next - 1;
      if (number < first || number >= best) continue;
      if (!numbered_name(s, number, q_.short_names, q_.room, name)) continue;
      if (equal_nocase(name, own) == 0) continue;
      const int h = holder(name);
      if (h >= 0 && same_document(h)) best = number;
    }
    return best;
  }

  std::string run(std::string candidate) {
    int h = holder(candidate);
    if (h < 0 || same_document(h)) return candidate;
    const split_candidate s = split_for_rename(candidate);
    const long long first = s.next;
    // Short and long names build different chains from one candidate.
    const std::string key = (q_.short_names ? 's' : 'l') + folded(q_.mirror, candidate);
    suffix_memo& memo = table_.index.suffixes[key];
    const bool memo_holds = memo.next_number > first &&
                            memo.hide_generation == table_.index.hide_generation &&
                            memo.max_entry < count_;
    long long number = first;
    int max_entry = h;
    if (memo_holds) {
      number = first_own_name(s, first, memo.next_number);
      max_entry = memo.max_entry > h ? memo.max_entry : h;
    }
    std::string current;
    if (!numbered_name(s, number, q_.short_names, q_.room, current)) {
      // No room for a suffix: the only case in which a name stays shared.
      if (number == first ||
          !numbered_name(s, number - 1, q_.short_names, q_.room, current)) {
        return candidate;
      }
      return current;
    }
    // Each pass past a held name uses a different entry, so the walk ends
    // within count + 1 names; the bound only guards against a fault.
    bool in_chain = true;
    for (int guard = 0; guard <= count_ + 1; ++guard) {
      h = holder(current);
      if (h < 0 || same_document(h)) break;
      if (h > max_entry) max_entry = h;
      const split_candidate next = split_for_rename(current);
      std::string renamed;
      if (!numbered_name(next, next.next, q_.short_names, q_.room, renamed)) break;
      if (next.next != number + 1) in_chain = false;
      number = next.next;
      current = std::move(renamed);
    }
    if (in_chain) {
      // Every name from first up to number is held by an entry no newer
      // than max_entry.
      if (!memo_holds || number > memo.next_number) memo.next_number = number;
      memo.max_entry = max_entry;
      memo.hide_generation = table_.index.hide_generation;
    }
    return current;
  }

 private:
  const link_table& table_;
  int count_;
  const clash_query& q_;
  std::string full_;
};

}  // namespace

bool keeps_candidate(const link_table& table, int count, const clash_query& q,
                     std::string_view full_name) {
  if (count <= 0) return true;
  if (count > table.count) count = table.count;
  const int h = newest_name_holder(table, full_name, count);
  return h < 0 || same_document(table, h, q);
}

std::string resolve_name_clash(const link_table& table, int count, const clash_query& q,
                               std::string candidate) {
  if (count <= 0) return candidate;
  clash_search search(table, count, q);
  return search.run(std::move(candidate));
}

}  // namespace corvane
