// Display-free steps of the application's start-up.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace qv {

// The web views' browser-arguments variable. It is set to "--no-sandbox"
// when absent or when its value is not valid UTF-8; a valid value (also an
// empty one) is left as it is.
inline constexpr const char* kBrowserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
void prepare_browser_arguments();

// The stack size of the thread that builds the application context.
inline constexpr size_t kConfigThreadStack = 8u * 1024 * 1024;

// Runs `fn` on a new thread with a stack of `stack_bytes` and waits for it.
// Returns the exception `fn` threw (null when it returned normally). Throws
// std::system_error when the thread cannot be created.
std::exception_ptr run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn);

}  // namespace qv
