// The host's long-lived objects, assembled once: the task runtime, the
// settings store, the command table and the dispatcher. Both the desktop
// application and the headless command runner start from here.
#pragma once

#include <memory>

#include "lib/book_changes.h"
#include "lib/book_runs.h"
#include "lib/command.h"
#include "lib/dispatcher.h"
#include "lib/runtime.h"
#include "services/storage/settings_store.h"

namespace qv {

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostContext& context() { return context_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  const CommandTable& table() const { return table_; }
  TaskRuntime& runtime() { return *runtime_; }
  BookChanges& book_changes() { return book_changes_; }
  BookRuns& book_runs() { return book_runs_; }

 private:
  std::unique_ptr<TaskRuntime> runtime_;
  std::unique_ptr<SettingsStore> settings_;
  BookChanges book_changes_;
  BookRuns book_runs_{book_changes_};
  HostContext context_;
  CommandTable table_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace qv
