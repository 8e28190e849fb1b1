// Work of an asynchronous command that runs on the runtime's pool for
// blocking work while the command's task waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "common/app_error.h"
#include "lib/command.h"
#include "lib/runtime.h"

namespace qv {

// Runs `fn` on the pool for blocking work. Errors of the work pass unchanged;
// a fault of the task itself becomes "{what} task failed: task {id} panicked
// with message {message}".
template <class F>
auto run_blocking_task(CommandContext& ctx, const char* what, F&& fn) {
  static std::atomic<uint64_t> next_task_id{1};
  uint64_t id = next_task_id++;
  try {
    return ctx.host.runtime->run_blocking(std::forward<F>(fn));
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& e) {
    throw AppError::message(std::string(what) + " task failed: task " + std::to_string(id) +
                            " panicked with message " + e.what());
  } catch (...) {
    throw AppError::message(std::string(what) + " task failed: task " + std::to_string(id) +
                            " panicked");
  }
}

}  // namespace qv
