// Two processes changing one book at once (forked here, as the application
// and qv-invoke would): every note, chapter file and status either of them
// saved is still there afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "common/hash.h"
#include "common/json.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/books/book_list.h"
#include "services/books/book_notes.h"
#include "services/books/book_store.h"
#include "services/books/chapter_save.h"
#include "services/knowledge/rebuild_queue.h"
#include "services/storage/data_dir.h"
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

// A new book's save killed, or failing for want of room, at any of its writes
// leaves no book on the shelf, and what it left is swept once it is stale.
TEST_F(BookRace, AnOutlineSaveCutShortLeavesNoBook) {
  const fs::path root = books_dir();
  const fs::path group = root / sha256_hex("/p");
  // Fixed times, and records of growing size in the order they are written
  // (meta, outline, glossary, then the state the save makes), so that a bound
  // on the size of any file written stops the save at each write in turn.
  const Json meta = {
      {"id", "cut"}, {"createdAt", "2026-01-01T00:00:00Z"}, {"updatedAt", "2026-01-01T00:00:00Z"}};
  const size_t meta_size = to_pretty_json(meta).size();
  auto padded = [&](size_t size) {
    Json record = {{"pad", ""}};
    record["pad"] = std::string(size - to_pretty_json(record).size(), 'x');
    return record;
  };
  const Json outline = padded(meta_size + 8);
  const Json glossary = padded(meta_size + 16);
  const size_t sizes[] = {meta_size, meta_size + 8, meta_size + 16};
  const size_t state_size = to_pretty_json({{"bookId", "cut"},
                                            {"completedChapterIds", Json::array()},
                                            {"failedChapterIds", Json::array()},
                                            {"phase", "architecture"},
                                            {"updatedAt", "2026-01-01T00:00:00Z"}})
                                .size();
  ASSERT_GT(state_size, sizes[2]);
  const size_t bounds[] = {sizes[0] - 1, sizes[1] - 1, sizes[2] - 1, state_size - 1};

  auto leftovers = [&] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(group, ec)) out.push_back(entry.path());
    return out;
  };
  for (const bool killed : {true, false}) {
    for (const size_t bound : bounds) {
      SCOPED_TRACE((killed ? "killed past " : "failed past ") + std::to_string(bound));
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const rlimit none{0, 0};
        const rlimit size{bound, bound};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &size);
        // Past the bound a write kills the process, or (the signal ignored)
        // fails as on a full disk.
        std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        try {
          save_book_outline_in(root, "/p", meta, outline, glossary);
        } catch (const std::exception&) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (killed) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      }
      EXPECT_TRUE(list_books_in(root).empty());
      EXPECT_FALSE(fs::exists(group / "cut"));
      // A failed save takes what it made with it; a killed one leaves a
      // folder under a temporary name, swept once no save holds it and it is
      // a minute old.
      std::vector<fs::path> left = leftovers();
      ASSERT_EQ(left.size(), killed ? 1u : 0u);
      if (!killed) continue;
      EXPECT_TRUE(is_temporary_name(left[0].filename().native())) << left[0];
      list_books_in(root);
      EXPECT_EQ(leftovers().size(), 1u) << "swept while young";
      const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, left[0].c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
      EXPECT_TRUE(list_books_in(root).empty());
      EXPECT_TRUE(leftovers().empty());
    }
  }
  // Whole, it is a book that opens.
  save_book_outline_in(root, "/p", meta, outline, glossary);
  ASSERT_EQ(list_books_in(root).size(), 1u);
  for (const char* record : {"meta.json", "outline.json", "glossary.json", "state.json"}) {
    EXPECT_TRUE(fs::is_regular_file(group / "cut" / record)) << record;
  }
  EXPECT_EQ(leftovers().size(), 1u);
}

}  // namespace
}  // namespace qv
