// corvane::session, the hosts' handle on the engine.
#include "corvane/corvane.h"

#include "engine/record/shell_hooks.h"
#include "engine/run/engine_main.h"

namespace corvane {

struct session::state {
  explicit state(const shell_hooks& hooks) : host(hooks) {}
  engine_host host;
  session_memory memory;
  proxy_environment environment;
};

session::session(const shell_hooks& hooks) : state_(std::make_unique<state>(hooks)) {}

// Defaulted here, where state is a complete type: the unique_ptr needs that to delete it.
session::~session() = default;

int session::run(int argc, char** argv) {
  return engine_main(state_->host, state_->memory, argc, argv, state_->environment);
}

void session::set_proxy_environment(const proxy_environment& environment) {
  // Replaces the earlier environment as a whole. The next run is handed it as it stands then, so
  // set it before the run it is meant for.
  state_->environment = environment;
}

void session::request_stop() noexcept { state_->host.request_stop(); }

const char* session::prompt_text() const { return state_->host.prompt_text(); }

}  // namespace corvane
