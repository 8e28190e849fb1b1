// Rebuilds off the command thread: one run at a time per book, requests that
// arrive meanwhile coalesced into one more run, readers that never see two
// builds mixed, and an index that a killed build never leaves unreadable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "common/fs_io.h"
#include "knowledge/knowledge_fixture.h"
#include "services/books/book_files.h"
#include "services/knowledge/index_build.h"
#include "services/knowledge/knowledge_lock.h"
#include "services/knowledge/queries.h"
#include "services/knowledge/rebuild_queue.h"
#include "support/wait.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A chapter whose id changes with `round`, citing two functions of a.rs.
void write_round(const fs::path& book, int round) {
  const std::string id = "round" + std::to_string(round % 2);
  test::write_under(
      book, "outline.json",
      R"({"chapters": [{"id": ")" + id + R"(", "order": 1, "title": "T", "keyFiles": []}]})");
  test::write_under(book, "chapters/01-t.md",
                    "One [FACT:a.rs:1-3]\n\nTwo [FACT:a.rs:5-7] and [FACT:a.rs:" +
                        std::to_string(1 + round % 5) + "]\n");
}

class RebuildQueue : public test::KnowledgeBook {
 protected:
  void SetUp() override {
    // The application reaches a book by resolving it, which seals the books
    // folder; only there does a build sweep what a killed one left.
    ASSERT_EQ(resolve_book_dir(book_.string()), fs::canonical(book_));
    book_file("meta.json", Json{{"sourcePath", project_.string()}}.dump());
    project_file("a.rs", "fn one() {\n}\n\nfn two() {\n  x\n}\n");
    write_round(book_, 0);
  }
  bool staged_files_exist() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(book_ / "knowledge", ec)) {
      const std::string prefix = ".fact-map.json" + std::string(kTemporaryMark);
      if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(RebuildQueue, RequestsDuringARunShareOneMoreRunWithTheLastSource) {
  std::atomic<int> tasks{0};
  set_knowledge_rebuild_executor([&](std::function<void()> task) {
    ++tasks;
    std::thread(std::move(task)).detach();
  });
  fs::path other = home_.root() / "other";
  test::write_under(other, "a.rs", "fn one() {\n}\n");

  std::future<KnowledgeBuildResult> first;
  {
    // Readers hold the book: the first run stops where it would swap its
    // files in.
    auto reading = lock_knowledge_for_reading(book_);
    first = queue_knowledge_rebuild(book_, std::nullopt);
    ASSERT_TRUE(test::eventually([&] { return staged_files_exist(); }));
    request_knowledge_rebuild(book_);
    auto a = queue_knowledge_rebuild(book_, project_.string());
    auto b = queue_knowledge_rebuild(book_, other.string());
    reading.unlock();
    EXPECT_EQ(first.get().symbolCount, 2u);  // the book's own source
    EXPECT_EQ(a.get().symbolCount, 1u);      // the last request's source
    EXPECT_EQ(b.get().symbolCount, 1u);
  }
  wait_for_knowledge_rebuilds();
  EXPECT_EQ(tasks.load(), 1);
  EXPECT_EQ(read_file_index(book_).files.front().lineCount, 2u);

  // Another book runs beside it, in a task of its own.
  fs::path second = book_.parent_path() / "second";
  write_round(second, 1);
  auto both = {queue_knowledge_rebuild(book_, std::nullopt),
               queue_knowledge_rebuild(second, project_.string())};
  (void)both;
  wait_for_knowledge_rebuilds();
  EXPECT_EQ(tasks.load(), 3);
  EXPECT_EQ(load_fact_map(second).facts.size(), 3u);
}

TEST_F(RebuildQueue, AFailedRunReachesItsWaitersOnly) {
  EXPECT_THROW(rebuild_knowledge_index_now(book_ / "missing", std::nullopt), AppError);
  request_knowledge_rebuild(book_ / "missing");  // dropped
  wait_for_knowledge_rebuilds();
  EXPECT_EQ(rebuild_knowledge_index_now(book_, std::nullopt).factCount, 3u);
}

TEST_F(RebuildQueue, ReadersNeverSeeTwoBuildsMixed) {
  rebuild_knowledge_index_now(book_, std::nullopt);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 1; round <= 30; ++round) {
      write_round(book_, round);
      rebuild_knowledge_index_now(book_, std::nullopt);
    }
    done = true;
  });
  int checks = 0;
  std::string mixed;
  while (!done && mixed.empty()) {
    FileKnowledge k = query_file_knowledge(book_, "a.rs");
    std::set<std::string> facts;
    for (const auto& f : k.facts) facts.insert(f.id);
    for (const auto& link : k.links) {
      for (const auto& id : link.factIds) {
        if (!facts.count(id)) mixed = id;
      }
    }
    ++checks;
  }
  writer.join();
  EXPECT_EQ(mixed, "") << "a link names a fact of another build";
  EXPECT_GT(checks, 0);
}

TEST_F(RebuildQueue, AKilledBuildNeverLeavesAnIndexTheReadersRefuse) {
  rebuild_knowledge_index_now(book_, std::nullopt);
  // Nothing of the host may run in the child: only this thread is copied.
  set_knowledge_rebuild_executor(nullptr);
  std::mt19937 rng(7);
  for (int attempt = 0; attempt < 12; ++attempt) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 1;; ++round) {
        write_round(book_, round);
        try {
          build_knowledge_index(book_, std::nullopt);
        } catch (...) {
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_NO_THROW({
      load_fact_map(book_);
      load_symbol_index(book_);
      read_file_index(book_);
      load_book_links(book_);
      read_json_file(book_ / "knowledge" / "meta.json");
    }) << "after attempt "
       << attempt;
  }
  // The next build clears what the killed ones left half-way.
  write_round(book_, 0);
  rebuild_knowledge_index_now(book_, std::nullopt);
  for (const auto& e : fs::directory_iterator(book_ / "knowledge")) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

}  // namespace
}  // namespace qv
