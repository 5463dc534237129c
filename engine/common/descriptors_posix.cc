// POSIX side of descriptors.h: the soft limit, and the open descriptors
// found below it.
#include <fcntl.h>
#include <sys/resource.h>

#include "engine/common/descriptors.h"

namespace corvane {

int descriptors_left(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return descriptors_plenty;
  // Past this many the count below would take longer than the crawl's
  // transfers could ever need.
  constexpr rlim_t counted = 65536;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > counted) return descriptors_plenty;
  const int top = static_cast<int>(limit.rlim_cur);
  int open = 0;
  int free = 0;
  for (int fd = 0; fd < top; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) {
      ++open;
    } else if (++free >= wanted) {
      return descriptors_plenty;
    }
  }
  return top - open;
}

}  // namespace corvane
