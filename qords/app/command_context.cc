/*
 * Builds the session from the environment's storage settings with the given options laid over
 * them, and holds messages back when quiet is set.
 */
#include "qords/app/command_context.h"

#include "host/storage_settings.h"
#include "qords/app/terminal.h"

namespace qor::qords {

Session& CommandContext::session() {
  if (!session_) {
    SessionOptions options;
    options.storage = host::storageSettingsFromEnvironment();
    // An empty option leaves the environment's value in place.
    if (!options_.root.empty()) options.storage.root = options_.root;
    if (!options_.engine.empty()) options.storage.engine = options_.engine;
    options.trace = options_.trace;
    session_ = std::make_unique<Session>(options);
  }
  return *session_;
}

void CommandContext::note(const std::string& text) const {
  if (options_.quiet) return;
  std::fprintf(err_, "%s\n", text.c_str());
}

bool CommandContext::showProgress() const { return !options_.quiet && isTerminal(err_); }

}  // namespace qor::qords
