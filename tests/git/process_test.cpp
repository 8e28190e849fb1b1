#include <gtest/gtest.h>

#include "services/git/git.h"
#include "services/git/process.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ProcessTest, CapturesOutputExitCodeAndInput) {
  // Arguments reach the program as they are: nothing is expanded by a shell.
  ProcessResult r = run_process(
      "sh", {"-c", "printf '%s|' \"$@\"; echo oops >&2; exit 3", "sh", "$(id)", "a b", "*", "-x"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "$(id)|a b|*|-x|");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_FALSE(r.success());

  ProcessOptions options;
  options.input = std::string(300000, 'x') + "end";
  r = run_process("cat", {}, options);
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out, options.input);

  // A child that ignores its input does not hurt the host.
  r = run_process("true", {}, options);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ProcessTest, EnvironmentAndWorkingFolder) {
  test::TempDir dir;
  test::ScopedEnv inherited("QV_PROCESS_TEST_KEEP", "kept");
  test::ScopedEnv removed("QV_PROCESS_TEST_DROP", "dropped");
  ProcessOptions options;
  options.cwd = dir.path();
  options.env = {{"QV_PROCESS_TEST_SET", "set"}, {"QV_PROCESS_TEST_DROP", std::nullopt}};
  ProcessResult r = run_process(
      "sh",
      {"-c",
       "echo \"$QV_PROCESS_TEST_KEEP,$QV_PROCESS_TEST_SET,${QV_PROCESS_TEST_DROP-none}\"; pwd"},
      options);
  ASSERT_TRUE(r.success()) << r.err;
  EXPECT_EQ(r.out, "kept,set,none\n" + std::filesystem::canonical(dir.path()).string() + "\n");

  // Only the three standard streams are open in the child, and it has no
  // controlling terminal.
  r = run_process(
      "sh", {"-c", "ls /proc/self/fd | wc -l; (: </dev/tty) 2>/dev/null && echo tty || true"});
  ASSERT_TRUE(r.success()) << r.err;
  EXPECT_EQ(r.out, "4\n");  // 0, 1, 2 and the listing's own folder handle
}

TEST(ProcessTest, TimeoutOutputLimitAndStartFailure) {
  ProcessOptions options;
  options.timeout = 300ms;
  auto start = std::chrono::steady_clock::now();
  // The grandchild holds the pipes open too; the whole group is ended, long
  // before either sleep would end (the bound leaves room for a loaded machine).
  ProcessResult r = run_process("sh", {"-c", "sleep 120 & sleep 120"}, options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.success());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);

  ProcessOptions limited;
  limited.output_limit = 1000;
  r = run_process("sh", {"-c", "head -c 200000 /dev/zero; head -c 10 /dev/zero >&2"}, limited);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), 1000u);
  EXPECT_TRUE(r.stdout_truncated);
  EXPECT_EQ(r.err.size(), 10u);
  EXPECT_FALSE(r.stderr_truncated);

  // A child that reads without end into memory is stopped by its memory
  // bound, long before its time runs out.
  test::TempDir files;
  files.write("a", "a\n");
  files.write("b", "b\n");
  ProcessOptions bounded;
  bounded.cwd = files.path();
  bounded.memory_limit = 64u << 20;
  bounded.timeout = 2min;
  r = run_process("git", {"-c", "core.attributesFile=/dev/zero", "diff", "--no-index", "a", "b"},
                  bounded);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.success());
  EXPECT_NE(r.err.find("Out of memory"), std::string::npos) << r.err;

  try {
    run_process("qv-no-such-program-anywhere", {});
    FAIL() << "expected SpawnError";
  } catch (const SpawnError& e) {
    EXPECT_EQ(e.error(), ENOENT);
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

TEST(ProcessTest, GitRunsWithoutPromptsHooksOrMonitor) {
  test::ScopedEnv no_global("GIT_CONFIG_GLOBAL", "/dev/null");
  test::ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
  test::ScopedEnv count("GIT_CONFIG_COUNT", "1");
  test::ScopedEnv key("GIT_CONFIG_KEY_0", "user.name");
  test::ScopedEnv value("GIT_CONFIG_VALUE_0", "Kept Entry");
  ProcessResult r =
      run_git({"config", "--get-regexp", "^(core\\.hookspath|core\\.fsmonitor|user\\.name)$"});
  ASSERT_TRUE(r.success()) << r.err;
  EXPECT_EQ(r.out, "user.name Kept Entry\ncore.hookspath /dev/null\ncore.fsmonitor false\n");

  // The caller cannot switch prompts back on.
  ProcessOptions options;
  options.env = {{"GIT_TERMINAL_PROMPT", "1"}};
  r = run_git({"-c", "alias.prompt=!printenv GIT_TERMINAL_PROMPT", "prompt"}, options);
  ASSERT_TRUE(r.success()) << r.err;
  EXPECT_EQ(r.out, "0\n");
}

}  // namespace
}  // namespace qv
