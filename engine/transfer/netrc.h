// The login a ~/.netrc file gives a machine, as ftp(1), curl and GNU Wget
// read it.
//
// The file is a stream of tokens split by blanks and line ends: "machine
// NAME" starts the entry of one host, "default" the entry of every other
// host, and inside an entry "login NAME", "password TEXT" and "account
// TEXT" give its values.  A token in double quotes may hold blanks
// (backslash escapes the next character).  "macdef NAME" starts a macro
// that runs to the next empty line and is skipped.  The first entry that
// names the machine wins; "default" counts only when none does.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

struct netrc_login {
  bool found = false;
  std::string login;
  std::string password;
};

// The login for machine (a host name without port, letter case ignored)
// in the text of a netrc file.
[[nodiscard]] netrc_login find_netrc_login(std::string_view text, std::string_view machine);

}  // namespace corvane
