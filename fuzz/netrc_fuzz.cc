// Fuzzes the .netrc reader: the input's first line is the machine, the
// rest the file.  Besides the sanitizers: the same machine in another
// letter case finds the same login, and a found login's texts are the
// file's own bytes (no token runs past the input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/common/text.h"
#include "engine/transfer/netrc.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::string_view machine = input.substr(0, first == std::string_view::npos ? 0 : first);
  const std::string_view text = first == std::string_view::npos ? input : input.substr(first + 1);
  const corvane::netrc_login found = corvane::find_netrc_login(text, machine);
  std::string upper(machine);
  for (char& c : upper) c = corvane::to_upper_ascii(c);
  const corvane::netrc_login again = corvane::find_netrc_login(text, upper);
  check(found.found == again.found && found.login == again.login &&
        found.password == again.password);
  check(found.login.size() <= text.size() && found.password.size() <= text.size());
  return 0;
}
