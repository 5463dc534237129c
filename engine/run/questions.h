// Yes/no questions to the user.
//
// The engine never reads its user's answers itself: a question is
// assembled in the run's prompt_text and handed to the host's ask_yes_no
// call-back.  The reading of the answer is fixed here so that every host
// behaves alike.
#pragma once

#include "engine/record/shell_hooks.h"

namespace corvane {

// 1 when answer means yes, 0 when it means no.  A missing or empty answer
// is yes; "N", "NO" and "NON" in any letter case are no; every other
// answer, even one that begins with "n", is yes.
[[nodiscard]] int answer_is_yes(const char* answer);

// Asks the question now in host's prompt_text through ask_yes_no and
// reads the answer with answer_is_yes.
[[nodiscard]] int yes_no(engine_host& host);

}  // namespace corvane
