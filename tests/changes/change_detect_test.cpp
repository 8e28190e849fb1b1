// Incremental change detection on generated project trees: what changed by
// content, which chapters that reaches, the recommendation, and the hash it
// shares with the scan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/text.h"
#include "lib/host.h"
#include "services/books/book_files.h"
#include "services/books/change_detect.h"
#include "services/scanner/fingerprint.h"
#include "services/scanner/scan.h"
#include "services/storage/data_dir.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

Json chapter(const std::string& id, uint32_t order, Strings keys, Strings depends = {}) {
  Json c = {{"id", id}, {"order", order}, {"title", "T" + id}, {"keyFiles", keys}};
  if (!depends.empty()) c["dependsOn"] = depends;
  return c;
}

// A book of the isolated data directory and the project it was written from.
class Detection : public ::testing::Test {
 protected:
  Detection() {
    project_ = src_.path() / "proj";
    write("src/main.rs", "fn main() {}\n");
    write("src/domain.rs", "struct Domain;\n");
    write("src/util/io.rs", "fn read() {}\n");
    write("docs/guide.md", "# Guide\n");
    write("README.md", "readme\n");
    book_ = books_dir() / "g" / "b1";
    fs::create_directories(book_);
    set_outline({chapter("c1", 1, {"main.rs"}), chapter("c2", 2, {"src\\util\\io.rs"}),
                 chapter("c3", 3, {}, {"c2"}), chapter("c4", 4, {" ./docs/guide.md "}),
                 chapter("c5", 5, {""}), chapter("c6", 6, {}, {"c3"})});
  }

  void write(const std::string& rel, const std::string& text) { src_.write("proj/" + rel, text); }
  void set_outline(const Json& chapters) {
    write_json_pretty(book_ / "outline.json", {{"title", "Book"}, {"chapters", chapters}});
  }
  void set_hash(const std::string& hash) {
    write_json_pretty(book_ / "meta.json", {{"id", "b1"}, {"sourceHash", hash}});
  }
  IncrementalChangeReport detect() { return detect_incremental_changes(book_, project_.string()); }
  // The book agrees with its source now; an edit of src/main.rs then reaches
  // its chapter alone, compared file by file.
  void expect_up_to_date_until_main_is_edited() {
    IncrementalChangeReport r = detect();
    EXPECT_TRUE(r.changed_files.empty());
    EXPECT_EQ(r.recommendation, "当前源码与书籍版本完全一致，无需更新。");
    write("src/main.rs", "fn main() { run(); }\n");
    r = detect();
    EXPECT_EQ(r.changed_files, Strings{"src/main.rs"});
    EXPECT_EQ(r.affected_chapter_ids, Strings{"c1"});
    EXPECT_TRUE(r.can_incremental);
  }

  test::IsolatedHome home_;
  test::TempDir src_;
  fs::path project_;
  fs::path book_;
};

TEST_F(Detection, ComparesContentsAgainstTheTreeTheBookWasWrittenFrom) {
  // A new book carries the scan's hash: the same rule, so nothing changed.
  std::string scanned = scan_project(project_.string(), {}).source_hash;
  set_hash(scanned);
  IncrementalChangeReport r = detect();
  EXPECT_EQ(r.new_source_hash, scanned);
  EXPECT_TRUE(r.changed_files.empty());
  EXPECT_TRUE(r.can_incremental);
  EXPECT_EQ(r.total_chapters, 6u);
  EXPECT_EQ(r.recommendation, "当前源码与书籍版本完全一致，无需更新。");

  // Touching a file changes no content.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, (project_ / "src/main.rs").c_str(), times, 0);
  EXPECT_EQ(detect().new_source_hash, scanned);

  // domain.rs is not main.rs: a path matches a key file on whole components.
  write("src/domain.rs", "struct Domain2;\n");
  r = detect();
  EXPECT_EQ(r.changed_files, Strings{"src/domain.rs"});
  EXPECT_TRUE(r.affected_chapter_ids.empty());
  EXPECT_EQ(r.recommendation,
            "检测到源码存在变动，但未直接命中已配置 keyFiles。推荐执行增量分析确认。");

  // An edit of a key file, of the same size; its dependants follow, through
  // other chapters too. The empty key file of c5 matches nothing.
  write("src/util/io.rs", "fn reed() {}\n");
  r = detect();
  EXPECT_EQ(r.changed_files, (Strings{"src/domain.rs", "src/util/io.rs"}));
  EXPECT_EQ(r.affected_chapter_ids, (Strings{"c2", "c3", "c6"}));
  EXPECT_EQ(r.affected_chapter_titles,
            (Strings{"第 2 章 · Tc2", "第 3 章 · Tc3", "第 6 章 · Tc6"}));
  // A chapter reached through the one it depends on names no file of its own.
  using ByChapter = std::vector<std::pair<std::string, Strings>>;
  EXPECT_EQ(r.changed_files_by_chapter,
            (ByChapter{{"c2", {"src/util/io.rs"}}, {"c3", {}}, {"c6", {}}}));
  EXPECT_EQ(r.recommendation,
            "检测到变更波及 3/6 个章节（≥50%）。建议全量重新生成全书，以保持宏观叙述与设计分析的一"
            "致性；亦可按需执行局部增量更新。");

  // Added, deleted and renamed files: a rename is its old and its new name.
  write("src/domain.rs", "struct Domain;\n");
  write("src/util/io.rs", "fn read() {}\n");
  fs::rename(project_ / "docs/guide.md", project_ / "docs/intro.md");
  fs::remove(project_ / "README.md");
  write("src/new.rs", "fn n() {}\n");
  r = detect();
  EXPECT_EQ(r.changed_files,
            (Strings{"README.md", "docs/guide.md", "docs/intro.md", "src/new.rs"}));
  EXPECT_EQ(r.affected_chapter_ids, Strings{"c4"});
  EXPECT_EQ(
      r.recommendation,
      "检测到 4 个文件发生变动，级联影响 1/6 个章节。推荐执行增量更新，将仅重新撰写受波及章节并"
      "自动重排全书。");
  EXPECT_EQ(r.old_source_hash, scanned);
  EXPECT_TRUE(r.can_incremental);

  // The incremental run stores the new hash: the book then agrees with the
  // scan and with the next detection, and the fingerprint it stored becomes
  // the one to compare with.
  set_hash(r.new_source_hash);
  EXPECT_EQ(scan_project(project_.string(), {}).source_hash, r.new_source_hash);
  expect_up_to_date_until_main_is_edited();
  // Two chapters citing different changed files: each names only its own.
  write("src/util/io.rs", "fn write() {}\n");
  IncrementalChangeReport after = detect();
  EXPECT_EQ(
      after.changed_files_by_chapter,
      (ByChapter{{"c1", {"src/main.rs"}}, {"c2", {"src/util/io.rs"}}, {"c3", {}}, {"c6", {}}}));
  // Only the fingerprint of the book's tree and the newest one are kept.
  size_t kept = std::distance(fs::directory_iterator(book_ / "source-snapshots"), {});
  EXPECT_EQ(kept, 2u);
}

TEST_F(Detection, AnUpdateToTheSameSourceLeavesOnlyTheChaptersItHasNotRewritten) {
  set_hash(scan_project(project_.string(), {}).source_hash);
  detect();  // keeps the fingerprint of the tree the book was written from
  write("src/util/io.rs", "fn reed() {}\n");
  const IncrementalChangeReport found = detect();
  ASSERT_EQ(found.affected_chapter_ids, (Strings{"c2", "c3", "c6"}));
  // Each case: the update the state records (none, another source, this one
  // with c3 and c6 left, this one with nothing left), the chapters still changed.
  const std::pair<Json, Strings> cases[] = {
      {Json::object(), {"c2", "c3", "c6"}},
      {{{"incrementalUpdate", {{"chapterIds", {"c3"}}, {"newSourceHash", std::string(64, 'a')}}}},
       {"c2", "c3", "c6"}},
      {{{"incrementalUpdate",
         {{"chapterIds", {"c3", "c6"}}, {"newSourceHash", found.new_source_hash}}}},
       {"c3", "c6"}},
      {{{"incrementalUpdate",
         {{"chapterIds", Json::array()}, {"newSourceHash", found.new_source_hash}}}},
       {}},
  };
  for (const auto& [state, still] : cases) {
    SCOPED_TRACE(state.dump());
    write_json_pretty(book_ / "state.json", state);
    const IncrementalChangeReport r = detect();
    EXPECT_EQ(r.affected_chapter_ids, still);
    EXPECT_EQ(r.affected_chapter_titles.size(), still.size());
    EXPECT_EQ(r.changed_files, Strings{"src/util/io.rs"});
  }
}

TEST_F(Detection, WithoutAFingerprintToCompareEveryChapterIsAffected) {
  // A hash of another rule (or a fingerprint that is gone): the tree changed,
  // but which files did cannot be told.
  set_hash("an-older-hash");
  IncrementalChangeReport r = detect();
  EXPECT_TRUE(r.changed_files.empty());
  EXPECT_EQ(r.affected_chapter_ids, (Strings{"c1", "c2", "c3", "c4", "c5", "c6"}));
  EXPECT_FALSE(r.can_incremental);
  EXPECT_EQ(r.recommendation.rfind("检测到变更波及 6/6 个章节", 0), 0u) << r.recommendation;

  set_outline(Json::array());  // no chapter: nothing to rewrite either way
  r = detect();
  EXPECT_FALSE(r.can_incremental);
  EXPECT_EQ(r.total_chapters, 0u);
  EXPECT_EQ(r.recommendation,
            "检测到源码存在变动，但未直接命中已配置 keyFiles。推荐执行增量分析确认。");
}

TEST_F(Detection, ANewBookComparesWithTheFingerprintItsScanKept) {
  // The book is planned from a scan and never checked before the edit.
  ProjectScanResult scan = scan_project(project_.string(), {});
  keep_scan_fingerprint(scan.source_path, scan.source_hash, scan.file_digests);
  set_hash(scan.source_hash);
  write("src/util/io.rs", "fn changed() {}\n");
  IncrementalChangeReport r = detect();
  EXPECT_EQ(r.changed_files, Strings{"src/util/io.rs"});
  EXPECT_EQ(r.affected_chapter_ids, (Strings{"c2", "c3", "c6"}));
  EXPECT_TRUE(r.can_incremental);

  // Only the newest few scans are kept.
  for (int i = 0; i < 6; ++i) {
    write("src/extra.rs", std::to_string(i));
    ProjectScanResult next = scan_project(project_.string(), {});
    keep_scan_fingerprint(next.source_path, next.source_hash, next.file_digests);
  }
  fs::path kept = data_dir() / "projects" / sha256_hex(project_.string()) / "source-snapshots";
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(kept), {})),
            kScanFingerprintsKept);
}

TEST_F(Detection, RecommendationFollowsTheShareOfAffectedChapters) {
  set_hash(scan_project(project_.string(), {}).source_hash);
  detect();  // keeps the fingerprint of the book's tree
  write("src/main.rs", "changed\n");
  struct Case {
    Json chapters;
    std::string starts;
  };
  // With 4 chapters, 1 affected asks for an incremental update, 2 for a full one.
  const Case cases[] = {
      {Json::array({chapter("a", 1, {"src/main.rs"}), chapter("b", 2, {"x"}),
                    chapter("c", 3, {"y"}), chapter("d", 4, {"z"})}),
       "检测到 1 个文件发生变动，级联影响 1/4 个章节。"},
      {Json::array({chapter("a", 1, {"src/main.rs"}), chapter("b", 2, {"x"}, {"a"}),
                    chapter("c", 3, {"y"}), chapter("d", 4, {"z"})}),
       "检测到变更波及 2/4 个章节（≥50%）。"},
      // Cycles and self-references end; a dependency naming no chapter never matches.
      {Json::array({chapter("a", 1, {"nothing"}, {"b"}), chapter("b", 2, {"y"}, {"a", "b"}),
                    chapter("c", 3, {"main.rs"}, {"ghost"}), chapter("d", 4, {"z"})}),
       "检测到 1 个文件发生变动，级联影响 1/4 个章节。"},
  };
  for (const auto& c : cases) {
    set_outline(c.chapters);
    IncrementalChangeReport r = detect();
    EXPECT_EQ(r.recommendation.rfind(c.starts, 0), 0u) << r.recommendation;
  }
}

TEST(KeyFiles, MatchOnWholePathComponents) {
  struct Case {
    const char* path;
    const char* key;
    bool match;
  };
  const Case cases[] = {
      {"src/main.rs", "src/main.rs", true},   {"src/main.rs", "main.rs", true},
      {"main.rs", "src/main.rs", true},       {"src/domain.rs", "main.rs", false},
      {"src/main.rs", "in.rs", false},        {"src/main.rs", "", false},
      {"a/src/main.rs", "src/main.rs", true}, {"xsrc/main.rs", "src/main.rs", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_file_matches(c.path, c.key), c.match) << c.path << " ~ " << c.key;
  }
  EXPECT_EQ(normalize_key_file(" ./.\\src\\a.rs "), "src/a.rs");
}

TEST(TreeHash, IgnoresListingOrderAndKeepsNamesApartFromContents) {
  auto d = [](const std::string& s) { return digest_bytes(s); };
  std::vector<FileDigest> files = {
      {"a", d("1")}, {"b/c", d("2")}, {"b.txt", d("3")}, {"z", d("4")}};
  std::string hash = tree_hash(files);
  // Each file's path, a NUL and its digest, in path order: what books store.
  EXPECT_EQ(hash, "b754be647abba461f37f84338e35c9f67439873d2214aaf4e086bfd547f5c250");
  std::mt19937 random(7);
  for (int i = 0; i < 5; ++i) {
    std::shuffle(files.begin(), files.end(), random);
    EXPECT_EQ(tree_hash(files), hash);
  }
  std::vector<FileDigest> swapped = {
      {"a", d("2")}, {"b/c", d("1")}, {"b.txt", d("3")}, {"z", d("4")}};
  EXPECT_NE(tree_hash(swapped), hash);
  std::vector<FileDigest> none;
  EXPECT_EQ(tree_hash(none), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Detection, ABookWrittenAfterAnEditIsBasedOnTheEditedTree) {
  // Planned from a scan taken before the edit, as a window that stayed open
  // holds it; the run then records the tree its chapters are written from.
  ProjectScanResult scan = scan_project(project_.string(), {});
  keep_scan_fingerprint(scan.source_path, scan.source_hash, scan.file_digests);
  const Json meta = {
      {"id", "b1"}, {"sourcePath", project_.string()}, {"sourceHash", scan.source_hash}};
  write_json_pretty(book_ / "meta.json", meta);
  write("src/util/io.rs", "fn edited() {}\n");

  Host host;
  std::vector<Json> heard;
  host.book_changes().set_listener([&](const Json& change) { heard.push_back(change); });
  test::CommandResult recorded = test::call_command(
      host.dispatcher(), "record_book_source_now_command", {{"bookPath", book_.string()}});
  host.book_changes().set_listener(nullptr);
  ASSERT_TRUE(recorded.ok) << recorded.value;
  const std::string edited = scan_project(project_.string(), {}).source_hash;
  EXPECT_EQ(recorded.value["sourceHash"], edited);
  Json stored = read_json_file(book_ / "meta.json");
  EXPECT_EQ(stored["sourceHash"], edited);
  EXPECT_EQ(stored["sourcePath"], project_.string());
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]["change"], "source");

  // The edit before the book is no change of it; one after is.
  expect_up_to_date_until_main_is_edited();

  // A meta whose project is gone is left as it was.
  write_json_pretty(book_ / "meta.json", {{"id", "b1"}, {"sourcePath", (src_ / "gone").string()}});
  EXPECT_THROW(record_book_source_now(book_), AppError);
  EXPECT_FALSE(read_json_file(book_ / "meta.json").contains("sourceHash"));
}

TEST(SourceFingerprint, IsTheHashABookStoresAndFollowsTheSource) {
  test::IsolatedHome home;
  test::TempDir src;
  src.write("p/a.rs", "fn a() {}\n");
  Host host;
  auto fingerprint = [&](const fs::path& source) {
    return test::call_command(host.dispatcher(), "source_fingerprint_command",
                              {{"sourcePath", source.string()}});
  };
  const fs::path project = src.path() / "p";
  test::CommandResult before = fingerprint(project);
  ASSERT_TRUE(before.ok) << before.value;
  EXPECT_EQ(before.value["sourceHash"], scan_project(project.string(), {}).source_hash);
  src.write("p/b.rs", "fn b() {}\n");
  test::CommandResult after = fingerprint(project);
  ASSERT_TRUE(after.ok) << after.value;
  EXPECT_NE(after.value["sourceHash"], before.value["sourceHash"]);
  // The hash change detection reports (and a rewrite stores) for the same tree.
  fs::path book = books_dir() / "g" / "b";
  fs::create_directories(book);
  write_json_pretty(book / "meta.json", {{"id", "b"}});
  write_json_pretty(book / "outline.json", {{"chapters", Json::array()}});
  EXPECT_EQ(detect_incremental_changes(book, project.string()).new_source_hash,
            after.value["sourceHash"]);

  test::CommandResult missing = fingerprint(src.path() / "missing");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "源码目录不存在: " + (src.path() / "missing").string());
}

// A book folder of a one-file project, in a group folder named at will.
class ProjectBook : public testing::Test {
 protected:
  ProjectBook() { src_.write("p/a.rs", "fn a() {}\n"); }
  fs::path make_book(const std::string& group) {
    const fs::path book = books_dir() / group / "b";
    fs::create_directories(book);
    return book;
  }
  test::IsolatedHome home_;
  test::TempDir src_;
  const fs::path project_ = src_.path() / "p";
  Host host_;
};

// A book whose folder is not in the group its source path hashes to, with
// one update stopped and a fingerprint change detection kept.
TEST_F(ProjectBook, RecordsOnlyASourceHashTheBookVouchesForAndNeverMakesABook) {
  const fs::path book = make_book("elsewhere-group");
  const std::string old_hash(64, '0'), stopped(64, 'a'), detected(64, 'd'), made_up(64, 'f');
  const Json meta = {{"id", "b"}, {"sourcePath", project_.string()}, {"sourceHash", old_hash}};
  auto reset = [&] {
    write_json_pretty(book / "meta.json", meta);
    write_json_pretty(book / "outline.json", {{"chapters", Json::array()}});
    write_json_pretty(
        book / "state.json",
        {{"phase", "cancelled"},
         {"incrementalUpdate", {{"chapterIds", Json::array()}, {"newSourceHash", stopped}}}});
    fs::create_directories(book / "source-snapshots");
    write_file_atomic(book / "source-snapshots" / (detected + ".json"), "{}");
  };
  auto record = [&](const std::string& hash) {
    return test::call_command(host_.dispatcher(), "record_book_source_hash_command",
                              {{"bookPath", book.string()},
                               {"sourceHash", hash},
                               {"lastIncrementalAt", "2030-01-02T03:04:05.000Z"}});
  };
  // Every window showing the book hears that it is written from another
  // source now (its change report is out of date); a refusal is not heard.
  std::vector<Json> heard;
  host_.book_changes().set_listener([&](const Json& change) { heard.push_back(change); });
  const std::string now = current_source_hash(project_.string());
  for (const std::string& hash : {old_hash, stopped, detected, now}) {
    SCOPED_TRACE(hash);
    reset();
    heard.clear();
    test::CommandResult taken = record(hash);
    ASSERT_TRUE(taken.ok) << taken.value;
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["change"], "source");
    EXPECT_EQ(heard[0]["bookId"], "b");
    Json stored = read_json_file(book / "meta.json");
    EXPECT_EQ(stored["sourceHash"], hash);
    EXPECT_EQ(stored["lastIncrementalAt"], "2030-01-02T03:04:05.000Z");
    EXPECT_EQ(stored["sourcePath"], project_.string());
  }
  for (const std::string& hash : {made_up, std::string("not a hash"), now.substr(1) + "g"}) {
    SCOPED_TRACE(hash);
    reset();
    heard.clear();
    test::CommandResult refused = record(hash);
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(refused.value, "不是该书源码的哈希：" + hash);
    EXPECT_EQ(read_json_file(book / "meta.json"), meta);
  }
  // Only the book's own folder was ever written: no folder of its source
  // path's group, no other book.
  size_t groups = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(books_dir())) ++groups;
  EXPECT_EQ(groups, 1u);
  test::CommandResult missing = test::call_command(
      host_.dispatcher(), "record_book_source_hash_command",
      {{"bookPath", (books_dir() / "g" / "nope").string()}, {"sourceHash", now}});
  ASSERT_FALSE(missing.ok);
  EXPECT_FALSE(fs::exists(books_dir() / "g"));
  host_.book_changes().set_listener(nullptr);
}

// A stored state holds what a run writes and no more: a stopped update names a
// source the book vouches for, its times are times, and it is bounded. So two
// calls cannot have a book record a made-up source.
TEST_F(ProjectBook, AGenerationStateTakesOnlyWhatARunCouldHaveWritten) {
  const fs::path book = make_book("g");
  const Json meta = {
      {"id", "b"}, {"sourcePath", project_.string()}, {"sourceHash", std::string(64, '0')}};
  write_json_pretty(book / "meta.json", meta);
  write_json_pretty(book / "outline.json", {{"chapters", Json::array()}});
  write_json_pretty(book / "state.json", {{"phase", "architecture"}});
  const std::string state_before = test::slurp(book / "state.json");
  auto call = [&](const std::string& name, const Json& args) {
    return test::call_command(host_.dispatcher(), name, args);
  };
  auto write_state = [&](const Json& state) {
    return call("update_generation_state_command", {{"bookPath", book.string()}, {"state", state}});
  };
  auto stopped = [](const Json& hash, const Json& ids) {
    return Json{{"phase", "cancelled"},
                {"updatedAt", "2030-01-02T03:04:05.000Z"},
                {"incrementalUpdate", {{"chapterIds", ids}, {"newSourceHash", hash}}}};
  };
  auto record = [&](const std::string& hash, const std::string& at) {
    return call("record_book_source_hash_command",
                {{"bookPath", book.string()}, {"sourceHash", hash}, {"lastIncrementalAt", at}});
  };
  const std::string made_up(64, 'f');
  const std::string not_an_update = "state.incrementalUpdate 不是一次停止的更新的记录";
  const std::pair<Json, std::string> forged[] = {
      {stopped(made_up, Json::array()), "不是该书源码的哈希：" + made_up},
      {stopped("h1", Json::array()), "不是该书源码的哈希：h1"},
      {stopped(3, Json::array()), "不是该书源码的哈希：3"},
      {stopped(nullptr, {"c1", 2}), not_an_update},
      {stopped(nullptr, std::vector<std::string>(kMaxOutlineChapters + 1, "c")), not_an_update},
      {{{"phase", "cancelled"}, {"incrementalUpdate", "c2"}}, not_an_update},
      {{{"phase", "writing"}, {"updatedAt", "soon"}}, "state.updatedAt 不是时间"},
      {{{"phase", "writing"}, {"updatedAt", 5}}, "state.updatedAt 不是时间"},
      {{{"phase", "writing"}, {"pad", std::string(size_t{1} << 20, 'x')}},
       "生成状态过大（1024.1 KB），最多 1024 KB"},
  };
  for (const auto& [state, refusal] : forged) {
    test::CommandResult r = write_state(state);
    ASSERT_FALSE(r.ok) << state.dump().substr(0, 200);
    EXPECT_EQ(r.value, refusal);
    EXPECT_EQ(test::slurp(book / "state.json"), state_before);
  }
  EXPECT_FALSE(record(made_up, "2030-01-02T03:04:05Z").ok);
  // A time, whatever it is sent as.
  for (const std::string& at :
       {std::string("yesterday"), std::string(size_t{4} << 20, '1'),
        std::string("2030-02-30T00:00:00Z"), std::string("2030-01-02 03:04:05Z")}) {
    test::CommandResult r = record(meta["sourceHash"], at);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, "lastIncrementalAt 不是时间：" + echoed(at));
  }
  EXPECT_EQ(read_json_file(book / "meta.json"), meta);

  // What a run writes is taken: an update of the source change detection
  // found, whose fingerprint stays while the stopped update names it, past
  // later detections, so that it is still vouched for when it is resumed.
  const std::string found = detect_incremental_changes(book, project_.string()).new_source_hash;
  ASSERT_TRUE(write_state(stopped(found, {"c1"})).ok);
  for (const char* added : {"p/b.rs", "p/c.rs"}) {
    src_.write(added, "fn b() {}\n");
    ASSERT_NE(detect_incremental_changes(book, project_.string()).new_source_hash, found);
  }
  EXPECT_TRUE(fs::exists(book / "source-snapshots" / (found + ".json")));
  ASSERT_TRUE(write_state(stopped(found, Json::array())).ok);
  test::CommandResult taken = record(found, "2030-01-02T03:04:05+08:00");
  ASSERT_TRUE(taken.ok) << taken.value;
  EXPECT_EQ(read_json_file(book / "meta.json")["sourceHash"], found);
}

TEST(DetectionCommand, RunsAsATaskAndReportsBadInput) {
  test::IsolatedHome home;
  test::TempDir src;
  src.write("p/a.rs", "fn a() {}\n");
  Host host;
  fs::path book = books_dir() / "g" / "b";
  fs::create_directories(book);
  write_json_pretty(book / "meta.json", {{"id", "b"}});
  write_file_atomic(book / "outline.json",
                    "\xEF\xBB\xBF {\"chapters\":[[\"c1\",1,\"One\",[\"a.rs\"],null]]}\n");
  auto call = [&](const std::string& book_path, const std::string& source) {
    return test::call_command(host.dispatcher(), "detect_incremental_changes_command",
                              {{"bookPath", book_path}, {"sourcePath", source}});
  };
  test::CommandResult ok = call(book.string(), (src.path() / "p").string());
  ASSERT_TRUE(ok.ok) << ok.value;
  EXPECT_EQ(ok.value["bookId"], "b");
  EXPECT_EQ(ok.value["affectedChapterIds"], Json::array({"c1"}));
  EXPECT_EQ(ok.value["changedFilesByChapter"], Json({{"c1", Json::array()}}));
  EXPECT_EQ(ok.value["totalChapters"], 1);

  fs::path other = src.path() / "elsewhere";
  fs::create_directories(other);
  struct Case {
    std::function<void()> arrange;
    std::string book_path;
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {[] {}, other.string(), (src.path() / "p").string(),
       "Book path not found: " + other.string()},
      {[] {}, book.string(), (src.path() / "missing").string(),
       "源码目录不存在: " + (src.path() / "missing").string()},
      {[&] { write_file_atomic(book / "outline.json", R"({"chapters":[{"id":"c1","order":1}]})"); },
       book.string(), (src.path() / "p").string(),
       "Failed to parse outline.json at " + (book / "outline.json").string() +
           ": missing field `title`"},
      {[&] {
         write_file_atomic(book / "outline.json",
                           R"({"chapters":[{"id":"c1","order":-1,"title":"x"}]})");
       },
       book.string(), (src.path() / "p").string(),
       "Failed to parse outline.json at " + (book / "outline.json").string() +
           ": invalid value: integer `-1`, expected u32"},
      {[&] { fs::remove(book / "outline.json"); }, book.string(), (src.path() / "p").string(),
       "书籍 meta.json 或 outline.json 不存在"},
  };
  for (const auto& c : cases) {
    c.arrange();
    test::CommandResult r = call(c.book_path, c.source);
    ASSERT_FALSE(r.ok) << r.value;
    EXPECT_EQ(r.value, c.error);
  }
}

}  // namespace
}  // namespace qv
