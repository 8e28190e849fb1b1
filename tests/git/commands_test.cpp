/*
 * Calls the git commands by name through a dispatcher and checks their JSON replies, from the
 * clone settings and destination preview to a real clone and the texts of refused calls. The
 * fixture registers the commands in a table, and the tests reach them through `call` or, where the
 * exact reply text matters, `call_command_text`. Scoped replacements for the home folder and git's
 * configuration keep the user's own settings out, but a git program must be installed.
 */
#include <gtest/gtest.h>

#include <future>

#include "commands/git/git_commands.h"
#include "lib/dispatcher.h"
#include "lib/runtime.h"
#include "services/git/process.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using Reply = test::CommandResult;

// The constructor body runs after dispatcher_ is built, so the runtime pointer and the commands
// are filled in later. This works only while the dispatcher refers to these members and not to
// copies.
class GitCommandsTest : public ::testing::Test {
 protected:
  GitCommandsTest() {
    host_.runtime = &runtime_;
    register_git_commands(table_);
  }

  Reply call(const std::string& name, const Json& args = Json::object()) {
    return test::call_command(dispatcher_, name, args);
  }

  // Members are built from top to bottom and destroyed in reverse: the replaced home and git
  // configuration are in place before the runtime starts, and are restored after it has gone.
  test::IsolatedHome home_;
  test::ScopedEnv no_global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  test::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  test::TempDir dir_;
  TaskRuntime runtime_{2};
  HostContext host_;
  CommandTable table_;
  Dispatcher dispatcher_{host_, table_};
};

TEST_F(GitCommandsTest, SettingsPreviewAndClone) {
  fs::path parent = home_.data_home() / "Quorvelant" / "cloned_repos";
  Reply r = call("get_git_clone_settings_command");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["defaultParentDir"], parent.string());
  EXPECT_EQ(r.value["gitAvailable"], true);
  EXPECT_TRUE(r.value["gitVersion"].is_string());
  EXPECT_TRUE(fs::is_directory(parent));

  // A null parentDir means the default folder, and the name loses its suffix: proj.git gives proj.
  // The text check below omits the key and expects the same destination.
  r = call("resolve_clone_destination_command",
           {{"url", "https://example.com/o/proj.git"}, {"parentDir", nullptr}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, (Json{{"repoName", "proj"}, {"destinationPath", (parent / "proj").string()}}));
  // The reply text keeps the declared key order.
  EXPECT_EQ(test::call_command_text(dispatcher_, "get_git_clone_settings_command")
                .text.rfind(R"({"defaultParentDir":)", 0),
            0u);
  EXPECT_EQ(
      test::call_command_text(dispatcher_, "resolve_clone_destination_command",
                              {{"url", "https://example.com/o/proj.git"}})
          .text,
      R"({"repoName":"proj","destinationPath":)" + Json((parent / "proj").string()).dump() + "}");

  // A real clone through the asynchronous command, from a repository made here.
  fs::path src = dir_.path() / "src";
  // With global and system configuration switched off, the commit identity has to come from the
  // environment.
  ProcessOptions options;
  options.env = {{"GIT_AUTHOR_NAME", "T"},
                 {"GIT_AUTHOR_EMAIL", "t@e"},
                 {"GIT_COMMITTER_NAME", "T"},
                 {"GIT_COMMITTER_EMAIL", "t@e"}};
  // `-b main` fixes the branch name that the clone asks for, whatever git's default is. cwd is set
  // only afterwards, because this command creates the folder.
  ASSERT_TRUE(run_process("git", {"init", "-q", "-b", "main", src.string()}, options).success());
  dir_.write("src/f.txt", "f\n");
  options.cwd = src;
  ASSERT_TRUE(run_process("git", {"add", "f.txt"}, options).success());
  ASSERT_TRUE(run_process("git", {"commit", "-q", "-m", "one"}, options).success());
  r = call("clone_git_repository_command", {{"url", "file://" + src.string()},
                                            {"targetDir", nullptr},
                                            {"branch", "main"},
                                            {"depth", 1}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, (Json{{"sourcePath", (parent / "src").string()}, {"projectName", "src"}}));
  EXPECT_EQ(test::slurp(parent / "src/f.txt"), "f\n");
}

TEST_F(GitCommandsTest, ArgumentAndServiceErrors) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"resolve_clone_destination_command", Json::object(),
       "invalid args `url` for command `resolve_clone_destination_command`: command "
       "resolve_clone_destination_command missing required key url"},
      {"clone_git_repository_command",
       {{"url", "file:///x"}, {"depth", -1}},
       "invalid args `depth` for command `clone_git_repository_command`: invalid value: integer "
       "`-1`, expected u32"},
      {"clone_git_repository_command",
       {{"url", "file:///x"}, {"depth", 1.5}},
       "invalid args `depth` for command `clone_git_repository_command`: invalid type: floating "
       "point `1.5`, expected u32"},
      {"clone_git_repository_command", {{"url", " "}}, "Git 仓库 URL 不能为空。"},
      {"resolve_clone_destination_command", {{"url", ""}}, "Git 仓库 URL 不能为空。"},
  };
  // The depth rows fail while arguments are decoded, before the URL matters. A URL of one space is
  // refused just like an empty one.
  for (const auto& c : cases) {
    Reply r = call(c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error) << c.command;
  }

  // Without git the settings still answer, with the parent folder.
  test::ScopedEnv path("PATH", dir_.path().string());
  // PATH now names only the temp folder, which this test leaves empty, so no git can be found.
  Reply r = call("get_git_clone_settings_command");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["gitAvailable"], false);
  EXPECT_TRUE(r.value["gitVersion"].is_null());
  EXPECT_EQ(r.value["defaultParentDir"], (home_.data_home() / "Quorvelant/cloned_repos").string());
}

}  // namespace
}  // namespace qv
