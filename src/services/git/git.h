// Running the system's `git` program safely: never through a shell, never with
// a terminal to prompt on, with hooks and the file-system monitor switched off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/git/process.h"

namespace qv {

// The environment settings every git run gets on top of the caller's own
// overrides: GIT_TERMINAL_PROMPT=0 and the configuration entries
// core.hooksPath=/dev/null and core.fsmonitor=false (added after any the
// host's environment already passes through GIT_CONFIG_COUNT).
// `config` adds further entries after the safe ones.
std::vector<std::pair<std::string, std::optional<std::string>>> git_safe_environment(
    const std::vector<std::pair<std::string, std::string>>& config = {});

// Runs `git` (found on PATH) with `args`. Positional arguments that come from a
// user must follow a "--" in `args`. Throws SpawnError when git cannot be
// started.
ProcessResult run_git(const std::vector<std::string>& args, ProcessOptions options = {});

// The same with further configuration entries, which rank like "git -c".
ProcessResult run_git(const std::vector<std::string>& args, ProcessOptions options,
                      const std::vector<std::pair<std::string, std::string>>& config);

struct GitProbe {
  bool available = false;
  // The trimmed output of "git --version"; none when blank or unavailable.
  std::optional<std::string> version;
};

// Runs "git --version": available when it starts and exits with 0.
GitProbe probe_git_version();

}  // namespace qv
