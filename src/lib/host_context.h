// The long-lived services a command handler can reach. Created once by the
// application (or by a headless runner) and shared by every call.
#pragma once

namespace qv {

class TaskRuntime;
class SettingsStore;
class ShellServices;
class BookChanges;

struct HostContext {
  TaskRuntime* runtime = nullptr;
  // The one settings store; null only in tests that do not need it.
  SettingsStore* settings = nullptr;
  // The desktop shell (windows, printing); null when running without windows.
  ShellServices* shell = nullptr;
  // Where changes to books are numbered and announced; null in tests that
  // do not follow them.
  BookChanges* book_changes = nullptr;
};

}  // namespace qv
