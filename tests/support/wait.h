// Waiting in a test for what another thread or process brings about: a
// condition polled under a bound far above what a loaded machine needs. The
// wait ends as soon as the condition holds, so a fast machine waits no
// longer; a condition that never comes still fails the test within a minute.
#pragma once

#include <chrono>
#include <thread>

namespace qv::test {

inline constexpr std::chrono::seconds kPatience{60};

// Polls `done` until it holds (true) or `bound` has passed (false).
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds bound = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qv::test
