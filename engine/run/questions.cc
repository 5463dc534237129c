#include "engine/run/questions.h"

#include "engine/common/text.h"
#include "engine/record/shell_hooks.h"

namespace corvane {

int answer_is_yes(const char* answer) {
  if (!answer || !*answer) return 1;
  if (equal_nocase(answer, "n") || equal_nocase(answer, "no") || equal_nocase(answer, "non")) {
    return 0;
  }
  return 1;
}

int yes_no() { return answer_is_yes(call_ask_yes_no(prompt_text)); }

}  // namespace corvane
