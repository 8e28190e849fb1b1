/*
 * Starts a program with its three standard streams on pipes, feeds and drains them together, and
 * reports how it ended. run_process sets up the pipes, signal state, arguments and environment,
 * spawns the child, and then serves the pipes from a single poll loop until they are all closed or
 * the time limit passes. Only after that loop does it reap the child and read its status. The
 * helpers above it own descriptors, merge the environment, guard writes against SIGPIPE and cap
 * the stored output.
 */
#include "services/git/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "common/app_error.h"

extern char** environ;

namespace qv {

SpawnError::SpawnError(int err) : std::runtime_error(os_error_description(err)), err_(err) {}

namespace {

// Closes the descriptors it holds when it goes away.
struct Fd {
  // -1 means nothing is held; run_process also reads it as "this stream is finished".
  int fd = -1;
  Fd() = default;
  // A copy would close the same number twice, by then perhaps belonging to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

void make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // The close-on-exec flag is set atomically with creation, so a program started by another thread
  // at that moment does not inherit an end and hold the pipe open. The copies dup2 makes in our
  // own child do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw SpawnError(errno);
  read_end.fd = fds[0];
  write_end.fd = fds[1];
}

// Merges the host's variables with the overrides into NAME=value strings. Overrides apply in list
// order, so for {A=1, A=2} the child sees A=2, and {A=1, A removed} leaves no A.
std::vector<std::string> build_environment(const ProcessOptions& options) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // emplace keeps the first value if the host's environment holds a name twice.
    vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// The result points into the strings of items, which must outlive it and stay unchanged. The
// closing null pointer is the end mark that posix_spawn expects for both argv and envp.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Writes to the child's input without letting a closed pipe raise SIGPIPE in
// the host: the signal is blocked for this thread and a pending one consumed.
ssize_t write_no_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n = ::write(fd, data, size);
  // The caller judges the write by errno, which the signal calls below may change.
  int saved = errno;
  if (n < 0 && errno == EPIPE) {
    struct timespec zero {};
    // A zero timeout only collects a signal already pending. Left there, it would be delivered as
    // soon as the old mask returns.
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

void append_limited(std::string& to, bool& truncated, const char* data, size_t n, size_t limit) {
  if (limit == 0) {
    to.append(data, n);
    return;
  }
  // With a limit of 10, 8 bytes stored and 5 arriving, room is 2: two bytes are kept and truncated
  // is set. Output that fills the limit exactly does not count as truncated.
  size_t room = to.size() < limit ? limit - to.size() : 0;
  if (n > room) truncated = true;
  to.append(data, std::min(n, room));
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
  make_pipe(in_read, in_write);
  make_pipe(out_read, out_write);
  make_pipe(err_read, err_write);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);
  // Nothing else the host has open reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string cwd;
  if (options.cwd) {
    cwd = options.cwd->string();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t no_signals, default_signals;
  // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
  // handling in place of the host's. SIGKILL and SIGSTOP are left out because their handling
  // cannot be changed.
  sigemptyset(&no_signals);
  sigfillset(&default_signals);
  sigdelset(&default_signals, SIGKILL);
  sigdelset(&default_signals, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  // Its own session: no controlling terminal to prompt on, and one process
  // group that a time limit can end as a whole.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  std::vector<std::string> argv_strings;
  argv_strings.reserve(args.size() + 1);
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<std::string> env_strings = build_environment(options);
  std::vector<char*> envp = c_strings(env_strings);

  pid_t pid = -1;
  int rc = program.find('/') != std::string::npos
               ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
               : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) throw SpawnError(rc);
  if (options.memory_limit > 0) {
    // The spawn returns once the child runs the program: it has done next to
    // nothing yet. A child already gone has nothing left to bound.
    const rlimit limit{options.memory_limit, options.memory_limit};
    ::prlimit(pid, RLIMIT_DATA, &limit, nullptr);
  }

  // The host must drop its copies of the child's ends. While it held out_write or err_write, the
  // reads below would never see end of file.
  in_read.reset();
  out_write.reset();
  err_write.reset();

  ProcessResult result;
  size_t input_done = 0;
  if (options.input.empty()) in_write.reset();
  // POLLOUT promises some room, not room for the whole input. A blocking write could stall here
  // while the child stalls on its own full output pipe, and neither would move again.
  if (in_write.fd >= 0) ::fcntl(in_write.fd, F_SETFL, O_NONBLOCK);

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  char buf[65536];
  while (out_read.fd >= 0 || err_read.fd >= 0 || in_write.fd >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    if (out_read.fd >= 0) fds[count++] = {out_read.fd, POLLIN, 0};
    if (err_read.fd >= 0) fds[count++] = {err_read.fd, POLLIN, 0};
    if (in_write.fd >= 0) fds[count++] = {in_write.fd, POLLOUT, 0};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      // The cast drops fractions, so 5.7 ms left gives 5 and the wait is 6, which keeps poll from
      // waking just before the deadline. The cap keeps the value within an int.
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_write.fd) {
        ssize_t n = write_no_sigpipe(in_write.fd, options.input.data() + input_done,
                                     options.input.size() - input_done);
        if (n > 0) input_done += static_cast<size_t>(n);
        // A child may close its input without reading it all. That ends the writing but is not an
        // error of the run; a full pipe or an interruption just waits for the next round.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || input_done == options.input.size()) {
          in_write.reset();
        }
        continue;
      }
      bool is_out = fds[i].fd == out_read.fd;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        if (is_out) {
          append_limited(result.out, result.stdout_truncated, buf, static_cast<size_t>(n),
                         options.output_limit);
        } else {
          append_limited(result.err, result.stderr_truncated, buf, static_cast<size_t>(n),
                         options.output_limit);
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        (is_out ? out_read : err_read).reset();
      }
    }
  }

  // The child leads its own session and so its own process group, whose id is its pid; the minus
  // sign addresses the whole group.
  if (result.timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  // Reaps the child so that no zombie stays behind, starting again when a signal interrupts the
  // wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.term_signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace qv
