// corvane: the console host.  Binds the console call-backs and hands its
// own arguments to the engine; the engine's result is the exit status, so
// an error (-1) shows as 255.
#include "cli/console_host.h"
#include "engine/run/engine_main.h"

int main(int argc, char** argv) {
  corvane::install_interrupt_handler();
  corvane::bind_shell_hooks(corvane::console_hooks());
  return corvane::engine_main(argc, argv);
}
