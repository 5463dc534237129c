/*
 * Turns the host's answer into 1 or 0 by comparing whole words, so "nope" still means yes.
 */
#include "engine/run/questions.h"

#include "engine/common/text.h"

namespace corvane {

int answer_is_yes(const char* answer) {
  if (!answer || !*answer) return 1;
  if (equal_nocase(answer, "n") || equal_nocase(answer, "no") || equal_nocase(answer, "non")) {
    return 0;
  }
  return 1;
}

int yes_no(engine_host& host) { return answer_is_yes(host.ask_yes_no()); }

}  // namespace corvane
