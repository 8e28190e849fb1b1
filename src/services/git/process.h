// Runs an external program without a shell: an argument vector, a controlled
// environment, captured output, an optional time limit and output limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qv {

struct ProcessOptions {
  // Working folder of the child; the host's own when absent.
  std::optional<std::filesystem::path> cwd;
  // Applied on top of the host's environment: a value sets the variable,
  // nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Written to the child's standard input, which is then closed.
  std::string input;
  // The child (and everything it started) is killed when it runs longer.
  std::optional<std::chrono::milliseconds> timeout;
  // Bytes kept of each output stream; 0 keeps everything. Output beyond the
  // limit is read and dropped so that the child never stalls on a full pipe.
  size_t output_limit = 0;
  // The child's data (its heap and private memory, not the files it maps) is
  // held to this many bytes, from the moment it starts running; an
  // allocation beyond fails in the child. 0 leaves the host's own limit.
  size_t memory_limit = 0;
};

struct ProcessResult {
  // The exit status, or -1 when the child ended by a signal.
  int exit_code = -1;
  // The signal that ended the child, 0 when it exited.
  int term_signal = 0;
  bool timed_out = false;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  std::string out;
  std::string err;

  bool success() const { return exit_code == 0 && !timed_out; }
};

// The program could not be started (not found, not executable, ...).
class SpawnError : public std::runtime_error {
 public:
  explicit SpawnError(int err);
  int error() const { return err_; }

 private:
  int err_;
};

// Starts `program` (looked up on PATH when it holds no '/') with `args` and
// waits for it. The child runs in its own session, without a controlling
// terminal, with only its three standard streams open. Throws SpawnError when
// it cannot be started.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

}  // namespace qv
