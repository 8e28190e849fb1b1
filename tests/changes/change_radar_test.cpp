// The change radar on real Git repositories made in the test.
#include <gtest/gtest.h>

#include "common/fs_io.h"
#include "common/json.h"
#include "lib/host.h"
#include "services/change_radar/change_radar.h"
#include "services/git/process.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Both ends are included and line n of the text reads "line n", so a test can tell from a line's
// words which number a marker must cite. A `from` greater than `to` gives an empty string.
std::string numbered_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// The folder exists from the start but is no repository until a test calls init(), so the same
// fixture also serves the case without Git. Books go next to the repository rather than in it,
// which keeps them out of the changes being analysed.
class Radar : public ::testing::Test {
 protected:
  Radar() { fs::create_directories(repo_); }

  // The identity comes from the environment because the global and system configuration are
  // switched off below, and a commit needs one. ASSERT_TRUE returns from this helper alone: after
  // a failure the calling test is marked failed but still runs on.
  void git(const Strings& args) {
    ProcessOptions options;
    options.cwd = repo_;
    options.env = {{"GIT_AUTHOR_NAME", "T"},
                   {"GIT_AUTHOR_EMAIL", "t@e"},
                   {"GIT_COMMITTER_NAME", "T"},
                   {"GIT_COMMITTER_EMAIL", "t@e"}};
    ProcessResult r = run_process("git", args, options);
    ASSERT_TRUE(r.success()) << args[0] << ": " << r.err;
  }
  void init() { git({"init", "-q", "-b", "main"}); }
  void write(const std::string& rel, const std::string& text) { dir_.write("repo/" + rel, text); }
  void commit(const std::string& message) {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }
  // A book folder whose chapters cite the given markers.
  fs::path book(const std::vector<std::pair<std::string, std::string>>& chapters) {
    // A second call in one test reuses this folder and overwrites chapters of the same order and
    // id. The outline is replaced, but chapter files of an earlier, longer list would stay.
    fs::path b = dir_.path() / "book";
    fs::create_directories(b / "chapters");
    Json outline = {{"chapters", Json::array()}};
    int order = 0;
    for (const auto& [id, content] : chapters) {
      // Orders start at 1 and also lead the file name: the first chapter c1 is stored as 01-c1.md.
      ++order;
      outline["chapters"].push_back({{"id", id}, {"order", order}, {"title", "Title " + id}});
      // Prose first, as a written chapter holds (a file of markers alone is no chapter).
      write_file_atomic(b / "chapters" / ("0" + std::to_string(order) + "-" + id + ".md"),
                        "Prose. " + content);
    }
    write_json_pretty(b / "outline.json", outline);
    return b;
  }
  // With no key files, every changed file counts as belonging to the topic, which several tests
  // use to read the whole list through topic_changed_files.
  ChangeImpactReport analyze(const Strings& keys = {}, std::optional<fs::path> book = {}) {
    return analyze_change_impact(repo_.string(), "Topic", keys, book);
  }

  // These two keep the machine's own Git settings from altering the diffs the tests compare word
  // for word.
  test::ScopedEnv no_global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  test::ScopedEnv no_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  test::TempDir dir_;
  // Built from dir_, so it has to be declared after it: members are initialised in the order of
  // declaration.
  fs::path repo_ = dir_.path() / "repo";
};

TEST_F(Radar, CleanTreeAnalysesTheLastCommitAndFindsTouchedFacts) {
  init();
  write("src/app.rs", numbered_lines(1, 30));
  write("src/other.rs", "fn other() {}\n");
  write("gone.rs", numbered_lines(1, 5));
  commit("one");
  std::string body = numbered_lines(1, 30);
  body.replace(body.find("line 20\n"), 8, "fn changed() {}\n");
  write("src/app.rs", body);
  fs::remove(repo_ / "gone.rs");
  // Committing leaves nothing staged or edited, which is what makes the analysis fall back to the
  // last commit.
  commit("two");

  fs::path b =
      book({{"c1",
             "A [FACT:src/app.rs:17-18] context line. Far [FACT: ./src/app.rs#L1-L5]. "
             "Again [FACT:src/app.rs:17-18] [FACT:src/app.rs:L18] lower [fact:src/app.rs:20] "
             "deleted [FACT:gone.rs:1-2] other file [FACT:app.rs:20]"},
            {"c2", "[FACT:src\\app.rs:22-19]"},
            {"c3", "[FACT:src/app.rs:17-18]"}});
  ChangeImpactReport r = analyze({"src/app.rs"}, b);
  EXPECT_TRUE(r.has_git);
  EXPECT_EQ(r.git_status, GitStatus::Ok);
  EXPECT_EQ(r.diff_scope, DiffScope::LastCommit);
  // The edited src/app.rs and the deleted gone.rs; src/other.rs is the same in both commits.
  EXPECT_EQ(r.total_changed_files, 2u);
  EXPECT_EQ(r.topic_changed_files, Strings{"src/app.rs"});
  EXPECT_TRUE(r.facts_checked);
  // The chapter id is joined on because the same marker text is expected from both c1 and c3.
  // `raw` is a uniform spelling, not the text of the chapter: L18 comes back as 18-18.
  Strings raws;
  for (const auto& f : r.touched_facts) raws.push_back(f.raw + "@" + f.chapter_id);
  // Context lines count; a repeat right after is dropped, one in another
  // chapter is kept; lower-case markers and deleted files are never touched;
  // "app.rs" is a whole-component ending of "src/app.rs".
  EXPECT_EQ(raws, (Strings{"[FACT:src/app.rs:17-18]@c1", "[FACT:src/app.rs:18-18]@c1",
                           "[FACT:app.rs:20-20]@c1", "[FACT:src/app.rs:19-22]@c2",
                           "[FACT:src/app.rs:17-18]@c3"}));
  ASSERT_FALSE(r.touched_facts.empty());
  // rfind with position 0 can match at the start alone, so this is a test for a prefix.
  EXPECT_EQ(r.touched_facts[0].diff_hunk.rfind("@@ -17,7 +17,7 @@", 0), 0u)
      << r.touched_facts[0].diff_hunk;
  EXPECT_NE(r.touched_facts[0].diff_hunk.find("+fn changed() {}\n"), std::string::npos);
  EXPECT_EQ(r.touched_facts[0].chapter_title, "Title c1");
  // The two counts the test controls, 1 file and 5 facts, are spelled out, while the symbol count
  // is taken from the report itself.
  EXPECT_EQ(r.summary, "检测到 1 个涉及主题的关键文件发生改动，影响了 " +
                           std::to_string(r.modified_symbols.size()) +
                           " 处核心符号逻辑，直接触及专著中 5 处 FACT 事实锚点。建议在合并 AI "
                           "代码前重点审查这些受影响的锚点与上下文。");
  // The snippet covers the whole diff: gone.rs is in it although it is no key file.
  EXPECT_NE(r.diff_snippet.find("diff --git a/gone.rs b/gone.rs"), std::string::npos);
}

TEST_F(Radar, SingleCommitIsReadAgainstNothing) {
  init();
  write("a.rs", "fn a() {}\n");
  commit("first");
  // The key file names nothing in the commit, so the total is 1 while the topic's own list stays
  // empty.
  ChangeImpactReport r = analyze({"b.rs"});
  EXPECT_EQ(r.diff_scope, DiffScope::LastCommit);
  EXPECT_EQ(r.total_changed_files, 1u);
  EXPECT_TRUE(r.topic_changed_files.empty());
  EXPECT_EQ(r.summary, "近期变更未波及「Topic」主题的设定关键文件，该主题知识内容依然完全有效。");
  // No commit yet: what is staged is read against nothing.
  fs::remove_all(repo_ / ".git");
  // a.rs outlives the removed .git and is now untracked, which does not count as a change until it
  // is added.
  init();
  EXPECT_EQ(analyze().diff_scope, DiffScope::None);
  git({"add", "a.rs"});
  r = analyze();
  EXPECT_EQ(r.diff_scope, DiffScope::WorkingTree);
  EXPECT_EQ(r.topic_changed_files, Strings{"a.rs"});
}

TEST_F(Radar, StagedAndUnstagedChangesWithAwkwardNames) {
  init();
  // Each name strains the reading of a patch: Git quotes and escapes tabs, quotes and, by default,
  // non-ASCII bytes, and " b/" inside a name looks like the gap between the two paths of a "diff
  // --git" header.
  const Strings names = {"with space.rs", "quote\"d.rs", "x b/y.rs", "tab\tname.rs", "ünï.rs"};
  for (const auto& n : names) write(n, numbered_lines(1, 8));
  write("old name.rs", numbered_lines(1, 40));
  write("link", "target");
  commit("one");
  for (const auto& n : names) write(n, numbered_lines(1, 7) + "changed\n");
  git({"add", "with space.rs", "x b/y.rs"});  // staged only, the rest unstaged
  fs::create_directories(repo_ / "new b");
  git({"mv", "old name.rs", "new b/name.rs"});
  fs::remove(repo_ / "link");
  fs::create_symlink("with space.rs", repo_ / "link");  // a type change: two patch sections
  write("after.rs", "tail\n");
  git({"add", "after.rs"});

  ChangeImpactReport r = analyze({"new b/name.rs", "x b/y.rs"});
  EXPECT_EQ(r.diff_scope, DiffScope::WorkingTree);
  Strings expected = names;
  // Eight files in all: the five names, the rename under its new name, the link and after.rs. The
  // old name of the renamed file is not counted, and the link counts once despite its two
  // sections.
  expected.insert(expected.end(), {"new b/name.rs", "link", "after.rs"});
  std::sort(expected.begin(), expected.end());
  Strings files = r.topic_changed_files;
  EXPECT_EQ(files, (Strings{"new b/name.rs", "x b/y.rs"}));
  EXPECT_EQ(r.total_changed_files, expected.size());

  // Every hunk lands on its own file, those listed after the type change
  // too: a marker citing line 8 of each edited file is touched.
  std::string chapter;
  for (const auto& n : names) chapter += "[FACT:" + n + ":8]";
  chapter += "[FACT:after.rs:1]";
  r = analyze({}, book({{"c", chapter}}));
  Strings touched;
  for (const auto& f : r.touched_facts) touched.push_back(f.path);
  // Not sorted: touched facts are expected in the order their markers stand in the chapter.
  Strings want = names;
  want.push_back("after.rs");
  EXPECT_EQ(touched, want);
}

TEST_F(Radar, SaysSoWhenGitCannotAnswer) {
  write("a.rs", "x\n");
  fs::path b = book({{"c", "[FACT:a.rs:1]"}});
  ChangeImpactReport r = analyze({}, b);  // no repository
  EXPECT_EQ(r.git_status, GitStatus::NotRepository);
  EXPECT_FALSE(r.has_git);
  EXPECT_EQ(r.summary, "该目录不在 Git 仓库中，无法读取近期变更；本次未做任何比对。");
  EXPECT_FALSE(r.facts_checked);
  EXPECT_EQ(r.total_changed_files, 0u);
  EXPECT_TRUE(r.diff_snippet.empty() && r.touched_facts.empty() && r.topic_changed_files.empty());
  Json reply = change_impact_report_to_json(r);
  EXPECT_EQ(reply["gitStatus"], "notRepository");
  EXPECT_FALSE(reply.contains("gitMessage"));

  {
    // The folder holds no git program, so the lookup fails. The inner block restores PATH before
    // init() needs Git again.
    test::ScopedEnv path("PATH", dir_.path().string());
    r = analyze({}, b);
    EXPECT_EQ(r.git_status, GitStatus::Missing);
    EXPECT_EQ(r.summary, "未找到 Git 程序，无法读取近期变更；本次未做任何比对。");
  }

  init();
  write(".git/config", "[core\nbroken");  // Git refuses to read the repository
  r = analyze();
  EXPECT_EQ(r.git_status, GitStatus::Failed);
  EXPECT_FALSE(r.git_message.empty());
  // The rest of the summary carries Git's own message, whose wording can differ, so only the start
  // is compared.
  EXPECT_EQ(r.summary.rfind("Git 读取变更失败（", 0), 0u) << r.summary;
  EXPECT_EQ(change_impact_report_to_json(r)["gitMessage"], r.git_message);
}

TEST_F(Radar, HostileRepositoryConfigurationRunsNothing) {
  init();
  fs::path marker = dir_.path() / "marker";
  // The script leaves the marker file as proof that it ran, then passes its input through so that
  // it also works as a filter.
  std::string hook =
      dir_.write("hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\ncat\n").string();
  // Without the execute permission Git could not start the script, and the missing marker would
  // prove nothing.
  fs::permissions(hook, fs::perms::owner_all);
  // Ties *.rs files to the drivers that the diff.evil and filter.evil settings below define;
  // without it Git would have no reason to use them.
  write(".gitattributes", "*.rs diff=evil filter=evil\n");
  write("a.rs", numbered_lines(1, 5));
  commit("one");
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, std::string>>{{"core.fsmonitor", hook},
                                                        {"diff.external", hook},
                                                        {"diff.evil.textconv", hook},
                                                        {"diff.evil.command", hook},
                                                        {"filter.evil.clean", hook},
                                                        {"filter.evil.smudge", hook},
                                                        {"filter.evil.process", hook},
                                                        {"filter.evil.required", "true"},
                                                        {"core.pager", hook},
                                                        {"diff.noprefix", "true"},
                                                        {"diff.relative", "false"},
                                                        {"diff.submodule", "log"},
                                                        // read whole before the diff: no end
                                                        {"diff.orderFile", "/dev/zero"}}) {
    // Set after the commit on purpose: `git add` runs the clean filter, which would create the
    // marker before the analysis starts. For the same reason the later edit is left unstaged.
    git({"config", key, value});
  }
  write("a.rs", numbered_lines(1, 4) + "five\n");
  ChangeImpactReport r = analyze({}, book({{"c", "[FACT:a.rs:5]"}}));
  EXPECT_FALSE(fs::exists(marker));
  // The absence of the marker is not enough, since a failed analysis would run nothing either; the
  // checks from here on show that the change was really read.
  EXPECT_EQ(r.git_status, GitStatus::Ok) << r.git_message;
  EXPECT_EQ(r.topic_changed_files, Strings{"a.rs"});
  EXPECT_EQ(r.touched_facts.size(), 1u);
  EXPECT_NE(r.diff_snippet.find("+five"), std::string::npos);
}

// A partial clone whose committed blob is missing: reading the change would
// fetch it from the promisor remote, through the repository's own ssh
// command or upload-pack.
TEST_F(Radar, PartialCloneFetchesNothing) {
  fs::path marker = dir_.path() / "marker";
  std::string hook =
      dir_.write("hook.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n").string();
  fs::permissions(hook, fs::perms::owner_all);
  const std::vector<std::vector<std::pair<std::string, std::string>>> remotes{
      {{"remote.origin.url", "ssh://example.invalid/x.git"}, {"core.sshCommand", hook}},
      {{"remote.origin.url", (dir_.path() / "upstream").string()},
       {"remote.origin.uploadpack", hook}},
  };
  // Each round starts from a fresh repository, so the settings of one remote do not carry over to
  // the next.
  for (const auto& remote : remotes) {
    fs::remove_all(repo_);
    fs::create_directories(repo_);
    init();
    write("a.rs", numbered_lines(1, 5));
    commit("one");
    ProcessOptions options;
    options.cwd = repo_;
    // Cutting to 40 characters drops the newline after the object id.
    std::string blob = run_process("git", {"rev-parse", "HEAD:a.rs"}, options).out.substr(0, 40);
    ASSERT_EQ(blob.size(), 40u);
    // A loose object is stored under the first two digits of its id, with the remaining 38 as the
    // file name. This one is the old side of the diff.
    fs::remove(repo_ / ".git/objects" / blob.substr(0, 2) / blob.substr(2));
    git({"config", "core.repositoryformatversion", "1"});
    git({"config", "extensions.partialClone", "origin"});
    git({"config", "remote.origin.promisor", "true"});
    git({"config", "remote.origin.partialclonefilter", "blob:none"});
    for (const auto& [key, value] : remote) git({"config", key, value});
    write("a.rs", numbered_lines(1, 4) + "five\n");
    // The report is ignored because the old content cannot be had; what counts is that no hook
    // ran.
    analyze({"a.rs"});
    EXPECT_FALSE(fs::exists(marker)) << remote.front().second;
  }
}

TEST_F(Radar, ProjectInsideARepositoryReadsItsOwnFiles) {
  init();
  write("top.rs", "a\n");
  write("sub/src/lib.rs", "a\n");
  commit("one");
  write("top.rs", "b\n");
  write("sub/src/lib.rs", "b\n");
  // Paths are relative to the project folder, not to the top of the repository, and the changed
  // top.rs outside it is left out of the total.
  ChangeImpactReport r = analyze_change_impact((repo_ / "sub").string(), "t", {"src/lib.rs"}, {});
  EXPECT_EQ(r.total_changed_files, 1u);
  EXPECT_EQ(r.topic_changed_files, Strings{"src/lib.rs"});
}

TEST(RadarCommand, RunsAsATaskWithItsArguments) {
  test::IsolatedHome home;
  test::TempDir dir;
  Host host;
  auto call = [&](const Json& args) {
    return test::call_command(host.dispatcher(), "query_git_diff_impact_command", args);
  };
  fs::create_directories(dir.path() / "p");
  test::CommandResult r = call({{"sourcePath", (dir.path() / "p").string()},
                                {"topic", "t"},
                                {"keyFiles", Json::array()},
                                {"bookPath", nullptr}});
  // A folder without a repository is a successful reply with hasGit false, unlike a missing source
  // or book folder, which the calls below get back as an error text.
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["topic"], "t");
  EXPECT_EQ(r.value["hasGit"], false);
  EXPECT_EQ(r.value["factsChecked"], false);

  r = call({{"sourcePath", (dir.path() / "nope").string()},
            {"topic", "t"},
            {"keyFiles", Json::array()},
            {"bookPath", nullptr}});
  EXPECT_EQ(r.value, "源码目录不存在: " + (dir.path() / "nope").string());
  // This folder exists, but it is not a book, and it is refused with the same message as a path
  // that is not there.
  r = call({{"sourcePath", (dir.path() / "p").string()},
            {"topic", "t"},
            {"keyFiles", Json::array()},
            {"bookPath", dir.path().string()}});
  EXPECT_EQ(r.value, "Book path not found: " + dir.path().string());
}

}  // namespace
}  // namespace qv
