// What the option parser prints for an option given without the value it
// needs.  The parser's own tests and the program's tests expect the same
// lines, so they are written once here.
#pragma once

#include <string>

namespace corvane::testing {

inline const std::string option_f_missing =
    "Option F needs to be followed by a blank space, and a user-agent name\n"
    "Example: -F \"my_user_agent/1.0\"\n";
inline const std::string option_p_missing =
    "Option P needs to be followed by a blank space, and a proxy name:port\n"
    "Example: -P proxy.example.net:8080\n";
inline const std::string option_o_missing =
    "Option O needs to be followed by a blank space, and a path (or path,path)\n"
    "Example: -O /binary/\n"
    "Example: -O /binary/,/log/\n";

}  // namespace corvane::testing
