#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "common/app_error.h"
#include "git/git_http_server.h"
#include "services/git/clone.h"
#include "services/git/git.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs git for the fixtures and the checks, with a fixed identity.
std::string git_out(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  ProcessOptions options;
  if (!cwd.empty()) options.cwd = cwd;
  // A commit needs an identity, and the fixture shuts out the configuration that could give one.
  // With the dates fixed too, the commits get the same ids on each run.
  options.env = {{"GIT_AUTHOR_NAME", "Test"},
                 {"GIT_AUTHOR_EMAIL", "t@example.com"},
                 {"GIT_COMMITTER_NAME", "Test"},
                 {"GIT_COMMITTER_EMAIL", "t@example.com"},
                 {"GIT_AUTHOR_DATE", "2024-01-01T00:00:00Z"},
                 {"GIT_COMMITTER_DATE", "2024-01-01T00:00:00Z"}};
  options.timeout = std::chrono::seconds(60);
  ProcessResult r = run_process("git", args, options);
  // Throwing keeps a failed git command from passing for one that printed nothing.
  if (!r.success()) throw std::runtime_error("git failed: " + r.err);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  // Without its closing newlines the output compares directly with texts such as "3" or "main".
  return r.out;
}

// Turns the outcome of a call into one string to compare. Some tests check against "(no error)"
// itself to show that a call failed, so that text must stay as it is.
std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const AppError& e) {
    return e.text();
  }
  return "(no error)";
}

// The order matters: fs::is_empty throws for a path that does not exist, and for a regular file it
// tests the size instead.
bool is_empty_folder(const fs::path& p) {
  return fs::is_directory(p) && fs::is_empty(p);
}

// Every test runs with its own home and data folders and ignores the user's
// git configuration. One bare repository, "repo.git", is shared by the suite:
// three commits on main, and a branch "feature" with one more.
class CloneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_root_ = std::make_unique<test::TempDir>();
    // No fixture object exists yet when the suite is set up, so the members that do the same for
    // each test are not in force. These two last until the function returns.
    test::ScopedEnv no_global("GIT_CONFIG_GLOBAL", "/dev/null");
    test::ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
    fs::path work = server_root_->path() / "work";
    fs::create_directories(work);
    // The branch is named outright because git's default name can differ and the tests ask for
    // "main".
    git_out({"init", "-q", "-b", "main", work.string()});
    // Each pass rewrites the same file, so main ends with three commits and a.txt holding "version
    // 3", which the clone tests look for.
    for (int i = 1; i <= 3; ++i) {
      server_root_->write("work/a.txt", "version " + std::to_string(i) + "\n");
      git_out({"add", "a.txt"}, work);
      git_out({"commit", "-q", "-m", "commit " + std::to_string(i)}, work);
    }
    git_out({"checkout", "-q", "-b", "feature"}, work);
    server_root_->write("work/feature.txt", "feature\n");
    git_out({"add", "feature.txt"}, work);
    git_out({"commit", "-q", "-m", "feature"}, work);
    // The bare clone takes its HEAD from the branch checked out here. Left on feature, a clone
    // that names no branch would land there and not on main.
    git_out({"checkout", "-q", "main"}, work);
    git_out({"clone", "-q", "--bare", work.string(), (server_root_->path() / "repo.git").string()});
  }
  static void TearDownTestSuite() { server_root_.reset(); }

  // The name is not checked, so a test can ask for a repository that is not there. The folder's
  // path starts with a slash, which gives the URL its three slashes.
  std::string file_url(const std::string& name = "repo.git") const {
    return "file://" + (server_root_->path() / name).string();
  }
  // Where a clone is expected when no parent folder is given; it lies inside the test's own data
  // folder.
  fs::path cloned() const { return home_.data_home() / "Quorvelant" / "cloned_repos"; }

  test::IsolatedHome home_;
  test::ScopedEnv no_global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  test::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  // An askpass program could answer git's request for credentials, and the private repository case
  // would then not end with the refused terminal prompt it expects.
  test::ScopedEnv no_askpass_{"GIT_ASKPASS", std::nullopt};
  test::ScopedEnv no_ssh_askpass_{"SSH_ASKPASS", std::nullopt};
  test::TempDir dir_;
  static std::unique_ptr<test::TempDir> server_root_;
};

std::unique_ptr<test::TempDir> CloneTest::server_root_;

// The name is what follows the last slash or colon once closing slashes are dropped, less one
// lower-case ".git": repo.git.git gives repo.git, and Repo.GIT stays whole. When nothing but
// blanks remains, the name is cloned-repo. Nothing is decoded, so %20 and ?y=1 stay in it.
TEST(CloneNameTest, RepositoryNameFromUrl) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://example.com/org/repo.git/", "repo"},
      {"https://example.com/org/repo.git", "repo"},
      {"https://example.com/org/repo//", "repo"},
      {"git@example.com:org/repo.git", "repo"},
      {"git@example.com:repo", "repo"},
      {"https://example.com/org/Repo.GIT", "Repo.GIT"},
      {"https://example.com/org/repo.git.git", "repo.git"},
      {"https://example.com/org/repo.git/.git", "cloned-repo"},
      {"https://example.com/org/.git", "cloned-repo"},
      {"git@example.com:", "cloned-repo"},
      {"https://example.com/org/ ", "cloned-repo"},
      {"https://example.com/a/r%20x?y=1", "r%20x?y=1"},
      {"https://example.com/org/名字.git", "名字"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_name_from_url(c.url), c.name) << c.url;
}

TEST(CloneNameTest, UrlForms) {
  const char* accepted[] = {
      "https://example.com/org/repo.git", "HTTP://example.com/repo",
      "ssh://git@example.com/repo",       "file:///srv/repo.git",
      "git@example.com:org/repo.git",     "user@host:path",
  };
  for (const char* url : accepted) EXPECT_NO_THROW(check_clone_url(url)) << url;

  const std::string form =
      "不支持的 Git 仓库 URL：仅支持 https://、http://、ssh://、file:// 或 user@host:path 形式。";
  const std::string dash = "Git 仓库 URL 不能以 \"-\" 开头。";
  const std::string control = "Git 仓库 URL 不能包含控制字符。";
  // "-u" fits no accepted form either but gets the dash text, so the dash is checked before the
  // form. The bytes C2 85 are the single control character U+0085, so looking for ASCII control
  // bytes alone would miss it. In the user@host:path form, user and host must both be non-empty
  // and no slash may stand before the colon.
  struct Case {
    std::string url;
    std::string error;
  } refused[] = {
      {"--upload-pack=touch /tmp/x", dash},
      {"-u", dash},
      {"https://example.com/repo\n--upload-pack=x", control},
      {"https://example.com/re\tpo", control},
      {"https://example.com/re\x7fpo", control},
      {"https://example.com/re\xc2\x85po", control},
      {"git://example.com/repo.git", form},
      {"ext::sh -c touch% /tmp/x", form},
      {"/srv/repo.git", form},
      {"../repo", form},
      {"example.com:org/repo", form},
      {"@host:path", form},
      {"user@:path", form},
      {"a/b@host:path", form},
      {"https://", form},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(error_text([&] { check_clone_url(c.url); }), c.error) << c.url;
  }
  EXPECT_EQ(error_text([] { check_clone_branch("-b"); }), "分支名不能以 \"-\" 开头。");
  EXPECT_EQ(error_text([] { check_clone_branch("ma\nin"); }), "分支名不能包含控制字符。");
  EXPECT_EQ(error_text([] { check_clone_folder("--x"); }), "目标文件夹不能以 \"-\" 开头。");
  EXPECT_EQ(error_text([] { check_clone_folder("/tmp/a\x01"); }), "目标文件夹不能包含控制字符。");
}

// The "--" ends git's options, so the URL and the folder after it are taken as plain arguments
// whatever they begin with.
TEST(CloneNameTest, CloneArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(git_clone_arguments("u", "/p/r", std::nullopt, std::nullopt),
            (V{"clone", "--progress", "--", "u", "/p/r"}));
  // A depth of 0 asks for the full history and adds no option, since git refuses --depth 0.
  EXPECT_EQ(git_clone_arguments("u", "/p/r", std::nullopt, 0u),
            (V{"clone", "--progress", "--", "u", "/p/r"}));
  EXPECT_EQ(git_clone_arguments("u", "/p/r", "main", 1u),
            (V{"clone", "--progress", "--depth", "1", "--branch", "main", "--single-branch", "--",
               "u", "/p/r"}));
}

TEST_F(CloneTest, DestinationPreview) {
  // Default parent: created in the data directory.
  CloneDestination d =
      resolve_clone_destination("  https://example.com/org/repo.git/ ", std::nullopt);
  EXPECT_EQ(d.repo_name, "repo");
  EXPECT_EQ(d.path, cloned() / "repo");
  // Resolving creates the default parent but not the repo folder inside it.
  EXPECT_TRUE(is_empty_folder(cloned()));
  EXPECT_EQ(default_clone_parent_dir(), cloned());

  // A given parent is used as it is and not created; whatever stands at a
  // name (a folder, even empty, a file, a dangling link) takes it.
  fs::path parent = dir_.path() / "not-yet";
  EXPECT_EQ(resolve_clone_destination("git@h:o/repo", "  " + parent.string() + " ").path,
            parent / "repo");
  EXPECT_FALSE(fs::exists(parent));
  dir_.write("p/repo/x", "x");
  dir_.write("p/repo_1", "file");
  fs::create_directories(dir_.path() / "p/repo_2");
  // fs::exists follows links and reports false for this one, so a check built on it alone would
  // take repo_3 as free.
  fs::create_symlink("nowhere", dir_.path() / "p/repo_3");
  // repo, repo_1, repo_2 and repo_3 are all taken, which leaves repo_4.
  EXPECT_EQ(resolve_clone_destination("git@h:o/repo", dir_.path() / "p").path,
            dir_.path() / "p/repo_4");
  // A blank parent means the default one.
  EXPECT_EQ(resolve_clone_destination("git@h:o/repo", "   ").path, cloned() / "repo");

  EXPECT_EQ(error_text([] { resolve_clone_destination(" \t ", std::nullopt); }),
            "Git 仓库 URL 不能为空。");
  // Joined to the parent, ".." would lead out of it.
  EXPECT_EQ(error_text([] { resolve_clone_destination("https://example.com/org/..", "/tmp"); }),
            "无法从 URL 得到可用的仓库名称：\"..\" 不能用作文件夹名。");
  // Cutting ".git" from "..git" leaves ".", which would name the parent itself.
  EXPECT_EQ(error_text([] { resolve_clone_destination("https://example.com/..git", "/tmp"); }),
            "无法从 URL 得到可用的仓库名称：\".\" 不能用作文件夹名。");
  EXPECT_EQ(error_text([] { resolve_clone_destination("https://e.com/r", "-p"); }),
            "目标文件夹不能以 \"-\" 开头。");
}

TEST_F(CloneTest, ClonesOverFileUrlWithBranchAndDepth) {
  // The blanks around the URL are trimmed, and depth 0 brings all three commits.
  ClonedRepository full = run_git_clone(" " + file_url() + " ", std::nullopt, std::nullopt, 0u);
  EXPECT_EQ(full.project_name, "repo");
  EXPECT_EQ(full.source_path, (cloned() / "repo").string());
  EXPECT_EQ(test::slurp(cloned() / "repo/a.txt"), "version 3\n");
  EXPECT_EQ(git_out({"rev-list", "--count", "HEAD"}, cloned() / "repo"), "3");

  // Same name again: the next free folder, on the branch asked for, shallow.
  ClonedRepository branch = run_git_clone(file_url(), dir_.path().string(), "  feature ", 1u);
  fs::path dest = dir_.path() / "repo";
  EXPECT_EQ(branch.source_path, dest.string());
  EXPECT_EQ(git_out({"rev-parse", "--abbrev-ref", "HEAD"}, dest), "feature");
  EXPECT_TRUE(fs::exists(dest / "feature.txt"));
  // The branch has four commits in the repository, three from main and its own; depth 1 brings
  // just the last.
  EXPECT_EQ(git_out({"rev-list", "--count", "HEAD"}, dest), "1");
  EXPECT_EQ(git_out({"for-each-ref", "--format=%(refname)", "refs/remotes"}, dest),
            "refs/remotes/origin/feature");

  ClonedRepository second =
      run_git_clone(file_url(), dir_.path().string(), std::nullopt, std::nullopt);
  EXPECT_EQ(second.source_path, (dir_.path() / "repo_1").string());
  // An empty branch counts as none, so the HEAD of the bare repository decides and the clone is on
  // main.
  ClonedRepository third = run_git_clone(file_url(), dir_.path().string(), "", std::nullopt);
  EXPECT_EQ(third.source_path, (dir_.path() / "repo_2").string());
  EXPECT_EQ(git_out({"rev-parse", "--abbrev-ref", "HEAD"}, dir_.path() / "repo_2"), "main");
}

TEST_F(CloneTest, ClonesOverSmartHttpWithDepth) {
  test::GitHttpServer server(server_root_->path());
  std::string url = server.base_url() + "/repo.git";
  ClonedRepository shallow = run_git_clone(url, dir_.path().string(), "main", 1u);
  EXPECT_EQ(shallow.source_path, (dir_.path() / "repo").string());
  EXPECT_EQ(git_out({"rev-list", "--count", "HEAD"}, dir_.path() / "repo"), "1");
  EXPECT_EQ(git_out({"rev-parse", "--is-shallow-repository"}, dir_.path() / "repo"), "true");

  ClonedRepository full =
      run_git_clone(url + "/", dir_.path().string(), std::nullopt, std::nullopt);
  EXPECT_EQ(full.source_path, (dir_.path() / "repo_1").string());
  EXPECT_EQ(git_out({"rev-list", "--count", "HEAD"}, dir_.path() / "repo_1"), "3");
  EXPECT_EQ(test::slurp(dir_.path() / "repo_1/a.txt"), "version 3\n");

  // A POST to git-upload-pack belongs to git's smart protocol; the older one fetches plain files
  // with GET and has no shallow clones.
  bool smart = false;
  for (const auto& line : server.requests()) {
    if (line.rfind("POST /repo.git/git-upload-pack", 0) == 0) smart = true;
  }
  EXPECT_TRUE(smart);
}

TEST_F(CloneTest, FailedCloneLeavesNothingBehind) {
  test::GitHttpServer server(server_root_->path());
  // Neither level exists yet. The first clone has to create both, and they stay after it fails.
  fs::path parent = dir_.path() / "a" / "b";
  struct Case {
    std::string url;
    std::optional<std::string> branch;
    // Part of git's own English message, so a translated git would not match.
    std::string stderr_part;
  } cases[] = {
      {file_url("missing.git"), std::nullopt, "does not appear to be a git repository"},
      {file_url(), "no-such-branch", "no-such-branch"},
      {server.base_url() + "/missing.git", std::nullopt, "not found"},
      // Credentials are never asked for on a terminal.
      {server.base_url() + "/private/repo.git", std::nullopt, "terminal prompts disabled"},
  };
  for (const auto& c : cases) {
    std::string error = error_text([&] { run_git_clone(c.url, parent.string(), c.branch, 1u); });
    EXPECT_EQ(error.rfind("Git 克隆失败 (退出码: 128): ", 0), 0u) << error;
    EXPECT_NE(error.find(c.stderr_part), std::string::npos) << error;
    // The parent is kept and just the folder made for the failed clone is removed, so each case
    // starts from an empty parent again.
    EXPECT_TRUE(is_empty_folder(parent)) << c.url;
  }

  // An empty folder that existed before (perhaps another process's clone
  // about to start) is never used, nor removed when the clone fails.
  fs::create_directories(parent / "missing");
  EXPECT_NE(error_text([&] { run_git_clone(file_url("missing.git"), parent.string(), {}, {}); }),
            "(no error)");
  EXPECT_TRUE(is_empty_folder(parent / "missing"));
  // "missing" is taken, so the clone tried missing_1. One entry left means that folder was removed
  // and the older one was not.
  EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);
  fs::create_directories(dir_.path() / "taken/repo");
  EXPECT_EQ(run_git_clone(file_url(), (dir_.path() / "taken").string(), {}, {}).source_path,
            (dir_.path() / "taken/repo_1").string());
  EXPECT_TRUE(is_empty_folder(dir_.path() / "taken/repo"));

  // A parent folder that cannot be created.
  dir_.write("file.txt", "x");
  EXPECT_EQ(error_text([&] {
              run_git_clone(file_url(), (dir_.path() / "file.txt/sub").string(), {}, {});
            }),
            "IO error: Not a directory (os error 20)");
}

TEST_F(CloneTest, ConcurrentClonesKeepTheirOwnFolders) {
  // Both URLs name "repo"; the one that fails must not touch the other's folder.
  // Nothing but the folder each creates keeps them apart, as between processes.
  for (int round = 0; round < 3; ++round) {
    // The parent does not exist yet, so the two clones also race to create it. Who comes first
    // depends on timing, hence several rounds.
    fs::path parent = dir_.path() / ("round" + std::to_string(round));
    auto good = std::async(std::launch::async, [&] {
      return run_git_clone(file_url(), parent.string(), std::nullopt, std::nullopt);
    });
    auto bad = std::async(std::launch::async, [&] {
      return error_text([&] {
        run_git_clone("file://" + (dir_.path() / "nowhere/repo.git").string(), parent.string(),
                      std::nullopt, std::nullopt);
      });
    });
    // get() rethrows what the thread threw, so an error in the good clone fails the test here.
    ClonedRepository repo = good.get();
    EXPECT_NE(bad.get(), "(no error)");
    // The good clone may hold repo or repo_1, depending on which thread was first, so its folder
    // is read from the result.
    EXPECT_EQ(test::slurp(fs::path(repo.source_path) / "a.txt"), "version 3\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1);
  }
}

TEST_F(CloneTest, RefusedInputsCreateNothing) {
  // Not created here, so its absence after each refusal shows that the inputs are checked before
  // any folder is made.
  fs::path parent = dir_.path() / "parent";
  struct Case {
    std::string url;
    std::optional<std::string> target;
    std::optional<std::string> branch;
    std::string error;
  } cases[] = {
      {"  ", parent.string(), {}, "Git 仓库 URL 不能为空。"},
      {"--upload-pack=touch " + (dir_.path() / "pwned").string(),
       parent.string(),
       {},
       "Git 仓库 URL 不能以 \"-\" 开头。"},
      {file_url() + "\n", parent.string(), {}, "(trimmed)"},
      {"file://" + server_root_->path().string() + "/re\rpo.git",
       parent.string(),
       {},
       "Git 仓库 URL 不能包含控制字符。"},
      {server_root_->path().string() + "/repo.git",
       parent.string(),
       {},
       "不支持的 Git 仓库 URL：仅支持 https://、http://、ssh://、file:// 或 user@host:path 形式。"},
      {file_url(), parent.string(), "--upload-pack=x", "分支名不能以 \"-\" 开头。"},
      {file_url(), parent.string(), "main\x1b", "分支名不能包含控制字符。"},
      {file_url(), "-" + parent.string(), {}, "目标文件夹不能以 \"-\" 开头。"},
      {file_url(), parent.string() + "\x7f", {}, "目标文件夹不能包含控制字符。"},
      {"file://" + server_root_->path().string() + "/..",
       parent.string(),
       {},
       "无法从 URL 得到可用的仓库名称：\"..\" 不能用作文件夹名。"},
  };
  for (const auto& c : cases) {
    // The marker stands for the one input that must succeed. Its closing newline is trimmed, while
    // the ESC after the branch and the DEL after the folder are not white space and are refused.
    if (c.error == "(trimmed)") {
      // Surrounding control characters are white space and trimmed away.
      EXPECT_EQ(run_git_clone(c.url, c.target, c.branch, 1u).project_name, "repo");
      // This clone did create the parent, which must be gone again before the next case checks
      // that it does not exist.
      fs::remove_all(parent);
      continue;
    }
    EXPECT_EQ(error_text([&] { run_git_clone(c.url, c.target, c.branch, 1u); }), c.error) << c.url;
    EXPECT_FALSE(fs::exists(parent)) << c.url;
  }
  // This file would appear if git had read the URL as an option and run the command in it.
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
}

TEST_F(CloneTest, HooksDoNotRunDuringClone) {
  // A template folder with a checkout hook, as a user's configuration could
  // bring in.
  fs::path marker = dir_.path() / "hook-ran";
  // Git copies a template's hooks into each new repository, and post-checkout would run at the end
  // of the clone.
  fs::path hook =
      dir_.write("template/hooks/post-checkout", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  // Git skips a hook that is not executable, so without this the marker would be missing for the
  // wrong reason.
  fs::permissions(hook, fs::perms::owner_all);
  test::ScopedEnv templates("GIT_TEMPLATE_DIR", (dir_.path() / "template").string());
  run_git_clone(file_url(), (dir_.path() / "out").string(), std::nullopt, std::nullopt);
  // The hook did arrive in the clone, so the missing marker means it was not run.
  EXPECT_TRUE(fs::exists(dir_.path() / "out/repo/.git/hooks/post-checkout"));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CloneTest, GitMissingFromPath) {
  // PATH now holds just the test's folder, where there is no git yet.
  test::ScopedEnv path("PATH", dir_.path().string());
  GitProbe probe = probe_git_version();
  EXPECT_FALSE(probe.available);
  EXPECT_FALSE(probe.version.has_value());
  EXPECT_EQ(error_text([&] { run_git_clone(file_url(), dir_.path().string(), {}, {}); }),
            "系统未检测到 git 命令，请先安装 Git 并配置到系统环境变量 PATH 中。");

  // A git that exits non-zero is not available either.
  dir_.write("git", "#!/bin/sh\necho 'git version 9' ; exit 1\n");
  // The script has to start for its exit status to count. It prints a well-formed version line, so
  // the status alone makes git unavailable.
  fs::permissions(dir_.path() / "git", fs::perms::owner_all);
  EXPECT_FALSE(probe_git_version().available);
}

TEST_F(CloneTest, ProbeReportsVersion) {
  GitProbe probe = probe_git_version();
  EXPECT_TRUE(probe.available);
  // Ends the test here when there is no version, before the lines below dereference it.
  ASSERT_TRUE(probe.version.has_value());
  EXPECT_EQ(probe.version->rfind("git version ", 0), 0u);
  // Git closes its output with a newline, which the probe must cut off.
  EXPECT_NE(probe.version->back(), '\n');

  // Blank output: available, without a version.
  test::ScopedEnv path("PATH", dir_.path().string());
  // The script exits with 0, so this git counts as available, and its blank output gives no
  // version. It needs nothing from the narrowed PATH, since /bin/sh is absolute and echo is built
  // into the shell.
  dir_.write("git", "#!/bin/sh\necho '   '\n");
  fs::permissions(dir_.path() / "git", fs::perms::owner_all);
  probe = probe_git_version();
  EXPECT_TRUE(probe.available);
  EXPECT_FALSE(probe.version.has_value());
}

}  // namespace
}  // namespace qv
