// corvane: the console host.  Binds the console call-backs and hands its
// own arguments to the engine; the engine's result is the exit status, so
// an error (-1) shows as 255 and a run stopped by Ctrl-C as 130.  The
// proxies of the environment are read here, once: the engine itself reads
// no environment variable.
#include <cstdlib>

#include "cli/console_host.h"
#include "corvane/corvane.h"

int main(int argc, char** argv) {
  corvane::console_state console;
  corvane::session engine(corvane::console_hooks(console));
  corvane::install_interrupt_handler(&engine);
  engine.set_proxy_environment(corvane::read_proxy_environment(
      [](const char* name) -> const char* { return std::getenv(name); }));
  return engine.run(argc, argv);
}
