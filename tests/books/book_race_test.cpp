// Two processes changing one book at once (forked here, as the application
// and qv-invoke would): every note, chapter file and status either of them
// saved is still there afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "common/json.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/books/book_notes.h"
#include "services/books/book_store.h"
#include "services/books/chapter_save.h"
#include "services/knowledge/rebuild_queue.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs body(0) and body(1) in two child processes at once; both must end
// without an error.
void in_two_processes(const std::function<void(int)>& body) {
  pid_t children[2];
  for (int k = 0; k < 2; ++k) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The index is not what is tested, and rebuilding it would only slow
      // the saves down.
      set_knowledge_rebuild_executor([](const std::function<void()>&) {});
      int code = 0;
      try {
        body(k);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child %d: %s\n", k, e.what());
        code = 1;
      }
      ::_exit(code);
    }
    children[k] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

class BookRace : public testing::Test {
 protected:
  fs::path make_book(int chapters) {
    Json outline = {{"bookTitle", "B"}, {"summary", "s"}, {"chapters", Json::array()}};
    for (int i = 1; i <= chapters; ++i) {
      outline["chapters"].push_back(
          {{"id", "c" + std::to_string(i)}, {"order", i}, {"title", "T"}, {"status", "pending"}});
    }
    Json meta = {{"id", "b1"}, {"title", "B"}};
    return resolve_book_dir(
        save_book_outline("/p", meta, outline, {{"terms", Json::array()}}).book_path);
  }

  test::IsolatedHome home_;
};

TEST_F(BookRace, NotesOfTwoProcessesAreAllKept) {
  const fs::path book = make_book(1);
  in_two_processes([&](int k) {
    for (int i = 0; i < 100; ++i) {
      BookNote note;
      note.id = std::to_string(k) + "-" + std::to_string(i);
      note.comment = "c";
      save_book_note(book, note, now_utc());
    }
  });
  std::set<std::string> ids;
  for (const BookNote& n : read_book_notes(book)) ids.insert(n.id);
  EXPECT_EQ(ids.size(), 200u);
}

TEST_F(BookRace, OneChapterOrderSavedUnderTwoTitlesKeepsOneFile) {
  const fs::path book = make_book(1);
  for (int round = 0; round < 12; ++round) {
    in_two_processes([&](int k) {
      save_chapter(book, "c1", 1, k == 0 ? "First title" : "Second title", "text " + std::to_string(round));
    });
    EXPECT_EQ(read_book_chapters(book).size(), 1u) << "round " << round;
    if (HasFailure()) return;
  }
}

TEST_F(BookRace, DifferentChaptersKeepEveryIdAndStatus) {
  const int per_process = 30;
  const fs::path book = make_book(2 * per_process);
  in_two_processes([&](int k) {
    for (int i = 1 + k; i <= 2 * per_process; i += 2) {
      save_chapter(book, "c" + std::to_string(i), i, "T", "chapter " + std::to_string(i));
    }
  });
  const Json state = read_json_file(book / "state.json");
  EXPECT_EQ(state["completedChapterIds"].size(), size_t(2 * per_process));
  const Json outline = read_json_file(book / "outline.json");
  for (const Json& c : outline["chapters"]) EXPECT_EQ(c["status"], "completed") << c["id"];
  EXPECT_EQ(read_json_file(book / "meta.json")["completedChapterCount"], 2 * per_process);
  EXPECT_EQ(read_book_chapters(book).size(), size_t(2 * per_process));
}

}  // namespace
}  // namespace qv
