// Links placed inside an accepted book folder (by another local process, a
// synced data folder or a copied book): every command treats such an entry
// as missing or unreadable, and nothing outside the book is read, written or
// removed.
#include <gtest/gtest.h>

#include <map>

#include "common/fs_io.h"
#include "common/hash.h"
#include "common/json.h"
#include "lib/host.h"
#include "services/knowledge/rebuild_queue.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The marker appears only in what the tests place behind links, so finding it anywhere else proves
// that a link was followed. The searches ask for "SECRET" alone, and a reply that repeats the
// query doesn't match the full marker.
constexpr const char* kSecret = "OUTSIDE-SECRET";

// Every file below `root` with its bytes (links as their target's name).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The iterator lists a link to a folder but doesn't enter it, so a link can't pull another tree
  // into the result or cause a loop.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Has to come before the file check: is_regular_file follows links and would record the
    // target's bytes as if they were the entry's own.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = test::slurp(it->path());
    } else {
      // Folders are recorded too, so that creating or removing an empty one shows up as a
      // difference.
      out[rel] = "(folder)";
    }
  }
  return out;
}

// Gives each test a host and data folder of its own. Books are made through the same commands a
// user's actions run, so the tests put links into folders laid out as the application writes them.
class BookLinks : public testing::Test {
 protected:
  test::CommandResult call(const std::string& name, const Json& args) {
    return test::call_command(host_.dispatcher(), name, args);
  }

  // A written, merged and indexed book of a one-file project.
  fs::path make_book(const std::string& id, const std::string& project_name = "project") {
    // Several books may share one project; its source file is then written again with the same
    // text.
    const fs::path project = home_.root() / project_name;
    fs::create_directories(project / "src");
    write_file_atomic(project / "src/lib.rs", "fn main() {\n    run();\n}\n");
    Json meta = {{"id", id}, {"title", "Book"}, {"sourcePath", project.string()}};
    Json outline = Json::parse(
        R"({"bookTitle":"Book","summary":"s","chapters":[{"id":"c1","order":1,"title":"One",
            "keyFiles":["src/lib.rs"]}]})");
    auto r = call("save_book_outline_command", {{"sourcePath", project.string()},
                                                {"meta", meta},
                                                {"outline", outline},
                                                {"glossary", {{"terms", Json::array()}}}});
    // EXPECT is used because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(r.ok) << r.value;
    const std::string book = r.value["bookPath"];
    r = call("save_chapter_command", {{"bookPath", book},
                                      {"chapterId", "c1"},
                                      {"order", 1},
                                      {"title", "One"},
                                      {"content", "Main runs [FACT:src/lib.rs:1-3]."}});
    EXPECT_TRUE(r.ok) << r.value;
    r = call("merge_full_book_command", merge_args(book));
    EXPECT_TRUE(r.ok) << r.value;
    r = call("detect_incremental_changes_command",
             {{"bookPath", book}, {"sourcePath", project.string()}});
    EXPECT_TRUE(r.ok) << r.value;
    // Index rebuilding runs in the background. Without this wait it could still be writing into
    // the book while the test swaps an entry for a link.
    wait_for_knowledge_rebuilds();
    return book;
  }
  static Json merge_args(const std::string& book) {
    return {{"bookPath", book},        {"prefaceMd", "p"},
            {"prerequisitesAppendixMd", ""}, {"glossaryAppendixMd", ""},
            {"aboutProjectMd", ""},    {"readingPath", Json::array()}};
  }

  // Declared before the host so that it is built first and destroyed last; the host lives entirely
  // inside the isolated home.
  test::IsolatedHome home_;
  Host host_;
};

// For each placement a fresh book has one entry replaced by a link to outside content, and then
// the commands run on it. They may succeed or fail: what is checked is that no reply shows the
// marker, that the outside folder stays as it was, and that the marker reaches neither the project
// nor a real merged book file.
TEST_F(BookLinks, NoCommandFollowsALinkInsideTheBook) {
  // The outside: records and chapters of another book, all carrying the
  // secret, and a folder a link may point to.
  const fs::path outside = home_.root() / "outside";
  const Json record = {{"id", "x"},
                       {"title", kSecret},
                       {"bookTitle", kSecret},
                       {"summary", kSecret},
                       {"chapters", {{{"id", kSecret}, {"order", 1}, {"title", kSecret}}}},
                       {"terms", {{{"term", kSecret}, {"definition", kSecret}}}}};
  // The name is joined as text, so this file lies beside the outside folder and not in it.
  write_file_atomic(outside.string() + "-record.json", to_pretty_json(record));
  fs::create_directories(outside);
  // Named and written like a chapter of order 1 with a citation of src/lib.rs, so a command that
  // read the folder through the "chapters" link would take it for part of the book and show its
  // heading.
  write_file_atomic(outside / "01-secret.md", std::string("# ") + kSecret + "\n[FACT:src/lib.rs:1-2]");
  write_file_atomic(outside / "keep.txt", kSecret);

  const std::vector<std::pair<std::string, fs::path>> placements{
      {"meta.json", outside.string() + "-record.json"},
      {"outline.json", outside.string() + "-record.json"},
      {"glossary.json", outside.string() + "-record.json"},
      {"full-book.md", outside / "01-secret.md"},
      {"knowledge/fact-map.json", outside.string() + "-fact-map.json"},
      {"chapters", outside},
      {"knowledge", outside},
      {"source-snapshots", outside},
  };
  int n = 0;
  for (const auto& [entry, target] : placements) {
    SCOPED_TRACE(entry);
    // A new id for each placement keeps the effects of one link out of the next round.
    const std::string book = make_book("b" + std::to_string(++n));
    if (entry == "knowledge/fact-map.json") {
      // The book's own index with the chapter's title changed to the secret.
      std::string text = test::slurp(fs::path(book) / entry);
      // The search includes the quotes, so only a whole JSON string "One" is replaced. The new
      // text doesn't contain it, so searching again from the same place ends.
      const std::string title = "\"One\"";
      for (size_t at = text.find(title); at != std::string::npos; at = text.find(title, at)) {
        text.replace(at, title.size(), std::string("\"") + kSecret + "\"");
      }
      write_file_atomic(target, text);
    }
    // The real entry must go first, since a link can't be created under a name that is taken.
    fs::remove_all(fs::path(book) / entry);
    // The standard library has separate calls for links to folders and to files; the target, which
    // must exist by now, decides which one is used.
    fs::is_directory(target) ? fs::create_directory_symlink(target, fs::path(book) / entry)
                             : fs::create_symlink(target, fs::path(book) / entry);
    // Taken after the link is in place and before any command runs, so a difference later can only
    // come from the commands.
    const auto before = tree(home_.root() / "outside");
    const std::string project = (home_.root() / "project").string();

    // Commands that only look things up come before those that write, so the lookups meet the link
    // before a save or merge could have replaced it.
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"load_book_command", {{"bookPath", book}}},
             {"search_book_command", {{"bookPath", book}, {"query", "SECRET"}}},
             {"search_unified_knowledge_command", {{"bookPath", book}, {"query", "SECRET"}}},
             {"query_chapters_by_file_command", {{"bookPath", book}, {"filePath", "src/lib.rs"}}},
             {"query_facts_by_file_command", {{"bookPath", book}, {"filePath", "src/lib.rs"}}},
             {"detect_incremental_changes_command", {{"bookPath", book}, {"sourcePath", project}}},
             {"save_chapter_command",
              {{"bookPath", book}, {"chapterId", "c1"}, {"order", 1}, {"title", "One"},
               {"content", "again"}}},
             {"merge_full_book_command", merge_args(book)},
             {"rebuild_knowledge_index_command", {{"bookPath", book}}},
             {"export_book_epub_command",
              {{"bookPath", book}, {"customExportDir", (home_.root() / "exports").string()}}},
         }) {
      const test::CommandResult r = call(name, args);
      // A command may start a rebuild that outlives its reply. Waiting here ends that work before
      // the folders are compared.
      wait_for_knowledge_rebuilds();
      // Searches the whole reply as text, so the marker is found in whatever field it turns up.
      EXPECT_EQ(r.value.dump().find(kSecret), std::string::npos) << name << ": " << r.value;
    }
    EXPECT_EQ(tree(home_.root() / "outside"), before);
    // Saving and merging also leave copies in the project folder, a second way for outside text to
    // get out.
    for (const auto& [rel, bytes] : tree(home_.root() / "project")) {
      EXPECT_EQ(bytes.find(kSecret), std::string::npos) << rel;
    }
    // symlink_status doesn't follow links, so the file is read only if it is a real one. In the
    // round where full-book.md is the link, reading through it would find the marker by design.
    if (fs::is_regular_file(fs::symlink_status(fs::path(book) / "full-book.md"))) {
      EXPECT_EQ(test::slurp(fs::path(book) / "full-book.md").find(kSecret), std::string::npos);
    }
    // Stops at the first placement that fails, so its trace isn't buried under the later ones.
    if (HasFailure()) return;
  }
}

// The data folder's projects area (a project's map and scan fingerprints)
// and the sample book's group folder are sealed like the books: a link
// standing for any level is neither read, written through nor emptied.
TEST_F(BookLinks, NoCommandFollowsALinkInTheProjectsArea) {
  const fs::path outside = home_.root() / "outside";
  fs::create_directories(outside);
  // What a link may lead to: a map of another project, fingerprints a scan
  // would prune, and a file of the user's.
  fs::create_directories(home_.root() / "project" / "src");
  write_file_atomic(home_.root() / "project/src/lib.rs", "fn main() {}\n");
  // The map comes from the real command, so it has the shape the application reads. With a made-up
  // one, a refusal might be due to its form and not to the link.
  Json map =
      call("generate_project_map_command", {{"sourcePath", (home_.root() / "project").string()}})
          .value;
  ASSERT_TRUE(map.is_object()) << map;
  map["overview"]["summary"] = kSecret;
  write_file_atomic(outside / "project-map.json", to_pretty_json(map));
  // Each name is 63 letters and a digit, 64 characters in all, the length of a SHA-256 value in
  // hex. Pruning through the link would show up as missing files.
  for (int i = 0; i < 6; ++i) {
    write_file_atomic(outside / (std::string(63, 'a') + std::to_string(i) + ".json"), "{}");
  }
  write_file_atomic(outside / "keep.txt", kSecret);
  const fs::path data = home_.data_home() / "Quorvelant";

  // The first three stand at different depths of one project's folder, and the last replaces the
  // folder above the sample book. "{hash}" is filled in for each project below.
  const std::vector<std::pair<std::string, fs::path>> placements{
      {"projects/{hash}", outside},
      {"projects/{hash}/source-snapshots", outside},
      {"projects/{hash}/project-map.json", outside / "project-map.json"},
      {"books/official-samples", outside},
  };
  int n = 0;
  for (const auto& [entry_pattern, target] : placements) {
    SCOPED_TRACE(entry_pattern);
    // Each round has its own project, whose path gives a different hash, so no link from an
    // earlier round lies in its way.
    const std::string name = "project-" + std::to_string(++n);
    const std::string book = make_book("p" + std::to_string(n), name);
    const std::string project = (home_.root() / name).string();
    std::string entry = entry_pattern;
    // The 6 is the length of "{hash}". The entry for the sample book has no such mark and stays as
    // it is.
    if (auto at = entry.find("{hash}"); at != std::string::npos) {
      entry.replace(at, 6, sha256_hex(project));
    }
    const fs::path place = data / entry;
    // Only the parent folders are made; the last component must be free for the link.
    fs::create_directories(place.parent_path());
    fs::remove_all(place);
    fs::is_directory(target) ? fs::create_directory_symlink(target, place)
                             : fs::create_symlink(target, place);
    const auto before = tree(outside);

    // Kept outside the loop because building a map from a scan needs the reply of an earlier
    // command as its argument.
    Json scan;
    // Most of these work on the round's own project. The last two write to the sample book by its
    // short path, which is what brings the official-samples link into play.
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"load_project_map_for_source_command", {{"sourcePath", project}}},
             {"scan_project_command", {{"sourcePath", project}}},
             {"generate_project_map_command", {{"sourcePath", project}}},
             {"save_project_map_command", {{"sourcePath", project}, {"map", map}}},
             {"rebuild_project_map_command", {{"bookPath", book}}},
             {"detect_incremental_changes_command", {{"bookPath", book}, {"sourcePath", project}}},
             {"save_reading_state_command",
              {{"bookPath", "official-samples/vue3-core-analysis"},
               {"state",
                {{"currentSectionId", "s"},
                 {"scrollOffset", 0},
                 {"readSectionIds", Json::array()}}}}},
             {"save_book_note_command",
              {{"bookPath", "official-samples/vue3-core-analysis"},
               {"note",
                {{"id", ""},
                 {"chapterId", "c"},
                 {"chapterTitle", "t"},
                 {"quote", ""},
                 {"comment", "x"},
                 {"color", "y"},
                 {"createdAt", ""},
                 {"updatedAt", ""}}}}},
         }) {
      const test::CommandResult r = call(command, args);
      if (command == "scan_project_command") scan = r.value;
      EXPECT_EQ(r.value.dump().find(kSecret), std::string::npos) << command << ": " << r.value;
    }
    const test::CommandResult built = call("build_project_map_from_scan_command", {{"scan", scan}});
    EXPECT_EQ(built.value.dump().find(kSecret), std::string::npos) << built.value;
    // Compares names and bytes together, so a file added, changed, pruned or removed behind the
    // link is noticed.
    EXPECT_EQ(tree(outside), before);
    // A link standing for a folder is refused, not replaced by a folder of
    // ours; one standing for a file may be replaced by the file written.
    if (fs::is_directory(target)) {
      EXPECT_TRUE(fs::is_symlink(place));
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qv
