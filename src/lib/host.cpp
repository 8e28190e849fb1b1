#include "lib/host.h"

namespace qv {

Host::Host() : runtime_(std::make_unique<TaskRuntime>()), settings_(SettingsStore::open_default()) {
  context_.runtime = runtime_.get();
  context_.settings = settings_.get();
  register_all_commands(table_);
  dispatcher_ = std::make_unique<Dispatcher>(context_, table_);
}

Host::~Host() {
  // Stop the threads before the objects their tasks use go away.
  runtime_.reset();
  // Then write any settings change still waiting for its delayed save.
  settings_.reset();
}

}  // namespace qv
