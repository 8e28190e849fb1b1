// The book store's own rebuilds: after a saved chapter, when the generation
// state reaches "done" and after a merge, each in the background and each
// failure dropped.
#include <gtest/gtest.h>

#include "knowledge/knowledge_fixture.h"
#include "services/knowledge/knowledge_files.h"
#include "services/knowledge/rebuild_queue.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A book with one outlined chapter and a project with one two-line file. Each marker in the
// chapter becomes one fact, so the fact count shows which chapter text the index was last built
// from.
class BookStoreRebuilds : public test::KnowledgeBook {
 protected:
  void SetUp() override {
    book_file("meta.json",
              Json{{"id", "book"}, {"title", "B"}, {"sourcePath", project_.string()}}.dump());
    book_file("outline.json", R"({"chapters": [{"id": "c1", "order": 1, "title": "One"}]})");
    project_file("a.rs", "fn one() {\n}\n");
  }
  size_t indexed_facts() {
    // The commands do not wait for their rebuild, so reading the index without this could show the
    // state before it.
    wait_for_knowledge_rebuilds();
    return load_fact_map(book_).facts.size();
  }
};

TEST_F(BookStoreRebuilds, SavingMergingAndFinishingRebuildTheIndex) {
  ok("save_chapter_command",
     {{"chapterId", "c1"}, {"order", 1}, {"title", "One"}, {"content", "Text [FACT:a.rs:1-2]\n"}});
  EXPECT_EQ(indexed_facts(), 1u);
  EXPECT_EQ(load_book_links(book_).links.size(), 1u);

  // Written straight to disk, not through a command, so no rebuild follows. The index still holds
  // one fact until a command triggers a build that sees both markers.
  book_file("chapters/01-one.md", "Text [FACT:a.rs:1-2] and [FACT:a.rs:2]\n");
  ok("update_generation_state_command", {{"state", {{"phase", "writing"}}}});
  EXPECT_EQ(indexed_facts(), 1u);  // only "done" rebuilds
  ok("update_generation_state_command", {{"state", {{"phase", "done"}}}});
  EXPECT_EQ(indexed_facts(), 2u);

  // With the old index gone, the two facts expected below can only come from the rebuild after the
  // merge.
  fs::remove_all(book_ / "knowledge");
  ok("merge_full_book_command", {{"prefaceMd", "p"},
                                 {"prerequisitesAppendixMd", "q"},
                                 {"glossaryAppendixMd", "g"},
                                 {"aboutProjectMd", "a"},
                                 {"readingPath", Json::array()}});
  EXPECT_EQ(indexed_facts(), 2u);
}

TEST_F(BookStoreRebuilds, AFailedRebuildLeavesTheCommandAndTheOldIndexAlone) {
  book_file("chapters/01-one.md", "Text [FACT:a.rs:1-2]\n");
  ok("rebuild_knowledge_index_command");
  const std::string before = index_file(kFactMapFile);
  // A lone 0xff byte is not valid UTF-8, so the rebuild fails on this chapter. The update command
  // must still succeed, and the stored fact map must stay the same byte for byte.
  book_file("chapters/02-bad.md", "\xff");
  ok("update_generation_state_command", {{"state", {{"phase", "done"}}}});
  wait_for_knowledge_rebuilds();
  EXPECT_EQ(index_file(kFactMapFile), before);
}

}  // namespace
}  // namespace qv
