// The long-lived services a command handler can reach. Created once by the
// application (or by a headless runner) and shared by every call.
#pragma once

namespace qv {

class TaskRuntime;
class SettingsStore;
class ShellServices;
class BookChanges;
class BookRuns;

struct HostContext {
  TaskRuntime* runtime = nullptr;
  // The one settings store; null only in tests that do not need it.
  SettingsStore* settings = nullptr;
  // The desktop shell (windows, printing); null when running without windows.
  ShellServices* shell = nullptr;
  // Where changes to books are numbered and announced; null in tests that
  // do not follow them.
  BookChanges* book_changes = nullptr;
  // Which books a window is writing now; null in tests that do not run books.
  BookRuns* book_runs = nullptr;
};

}  // namespace qv
