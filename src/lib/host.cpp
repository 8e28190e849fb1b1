#include "lib/host.h"

#include "services/knowledge/rebuild_queue.h"

namespace qv {

Host::Host() : runtime_(std::make_unique<TaskRuntime>()), settings_(SettingsStore::open_default()) {
  context_.runtime = runtime_.get();
  context_.settings = settings_.get();
  context_.book_changes = &book_changes_;
  context_.book_runs = &book_runs_;
  register_all_commands(table_);
  dispatcher_ = std::make_unique<Dispatcher>(context_, table_);
  // Knowledge-index rebuilds run on the pool for blocking work.
  TaskRuntime* runtime = runtime_.get();
  set_knowledge_rebuild_executor(
      [runtime](std::function<void()> task) { runtime->spawn_blocking(std::move(task)); });
}

Host::~Host() {
  // Rebuilds asked for from now on run where they are asked; those already
  // under way finish before the pool goes.
  set_knowledge_rebuild_executor(nullptr);
  wait_for_knowledge_rebuilds();
  // Stop the threads before the objects their tasks use go away.
  runtime_.reset();
  // Then write any settings change still waiting for its delayed save.
  settings_.reset();
}

}  // namespace qv
