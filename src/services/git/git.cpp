/*
 * Runs the system's git with fixed environment settings laid over whatever the caller asked for.
 * run_git gets them from git_safe_environment, appends them to the caller's environment list and
 * hands the whole to run_process, which applies the list in order, so a later entry for the same
 * name wins. probe_git_version takes the same path and turns a git that cannot start into an
 * unavailable result.
 */
#include "services/git/git.h"

#include <cstdlib>

#include "common/text.h"

namespace qv {

std::vector<std::pair<std::string, std::optional<std::string>>> git_safe_environment(
    const std::vector<std::pair<std::string, std::string>>& config) {
  // Configuration given through the environment ranks with "git -c": it wins
  // over every configuration file, and it is never written to a repository.
  size_t base = 0;
  if (const char* count = std::getenv("GIT_CONFIG_COUNT")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(count, &end, 10);
    // New entries are numbered after the host's own. With a count of 2, entries 0 and 1 stay, the
    // two fixed ones become 2 and 3, one from config becomes 4, and the final count is 5. A count
    // that is not a plain number, or is 1000 or more, leaves base at 0.
    if (end && *end == '\0' && n < 1000) base = n;
  }
  const std::pair<const char*, const char*> entries[] = {
      {"core.hooksPath", "/dev/null"},
      {"core.fsmonitor", "false"},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  size_t i = base;
  for (const auto& [key, value] : entries) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), value);
    ++i;
  }
  for (const auto& [key, value] : config) {
    env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), key);
    env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), value);
    ++i;
  }
  env.emplace_back("GIT_CONFIG_COUNT", std::to_string(i));
  return env;
}

ProcessResult run_git(const std::vector<std::string>& args, ProcessOptions options) {
  return run_git(args, std::move(options), {});
}

ProcessResult run_git(const std::vector<std::string>& args, ProcessOptions options,
                      const std::vector<std::pair<std::string, std::string>>& config) {
  auto safe = git_safe_environment(config);
  // The safe settings are applied last so that no override can undo them.
  options.env.insert(options.env.end(), safe.begin(), safe.end());
  return run_process("git", args, options);
}

GitProbe probe_git_version() {
  GitProbe probe;
  ProcessResult r;
  try {
    ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    options.output_limit = 64 * 1024;
    r = run_git({"--version"}, options);
  } catch (const SpawnError&) {
    return probe;
  }
  if (!r.success()) return probe;
  probe.available = true;
  std::string text = utf8_lossy(r.out);
  std::string trimmed(trim_unicode(text));
  // Blank output leaves version unset while available stays true.
  if (!trimmed.empty()) probe.version = std::move(trimmed);
  return probe;
}

}  // namespace qv
