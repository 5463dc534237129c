// corvane: the console host.  Binds the console call-backs and hands its
// own arguments to the engine; the engine's result is the exit status, so
// an error (-1) shows as 255.
#include "cli/console_host.h"
#include "corvane/corvane.h"

int main(int argc, char** argv) {
  corvane::install_interrupt_handler();
  corvane::console_state console;
  corvane::session engine(corvane::console_hooks(console));
  return engine.run(argc, argv);
}
