// save_chapter_command run through qv-invoke and killed while it writes: the
// book's records must always parse and its chapter files must be whole.
//
// Usage: test_book_kill <path of qv-invoke>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "services/books/book_files.h"
#include "services/books/book_store.h"
#include "support/temp_dir.h"

extern char** environ;

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string g_invoke;

constexpr int kWorkers = 4;
constexpr int kRunsPerWorker = 50;
constexpr const char* kEnd = "<!-- end of chapter -->";

// A chapter long enough to take a while to write, citing the project's
// files so that its markers are fitted first; it ends with kEnd.
std::string chapter_text(std::mt19937& rng) {
  std::string text = "# Chapter\n\n";
  for (int i = 0; i < 400; ++i) {
    text += "Paragraph " + std::to_string(rng()) + " explains [FACT:src/f" + std::to_string(i % 8) +
            ".rs:" + std::to_string(3 + i % 5) + "-" + std::to_string(12 + i % 7) +
            "] in some detail, line after line of prose.\n";
  }
  return text + kEnd;
}

// Drops the events read so far.
void drain(int inotify_fd) {
  char buf[4096];
  while (::read(inotify_fd, buf, sizeof buf) > 0) {
  }
}

// Waits until something is created in one of the watched folders.
bool wait_for_first_write(int inotify_fd, std::chrono::milliseconds limit) {
  pollfd p{inotify_fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  drain(inotify_fd);
  return true;
}

// Every record parses as an object and every chapter file is whole.
void expect_book_whole(const fs::path& book) {
  for (const char* record : {"meta.json", "outline.json", "glossary.json", "state.json"}) {
    Json value;
    ASSERT_NO_THROW(value = read_json_file(book / record)) << record;
    ASSERT_TRUE(value.is_object()) << record;
  }
  std::vector<BookChapterEntry> chapters;
  ASSERT_NO_THROW(chapters = read_book_chapters(book));
  for (const auto& c : chapters) {
    ASSERT_TRUE(c.content.ends_with(kEnd)) << c.file_name << " was cut short";
  }
}

void worker(const fs::path& book, unsigned seed, std::atomic<int>& killed) {
  std::mt19937 rng(seed);
  UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  ::inotify_add_watch(watch.get(), book.c_str(), IN_CREATE | IN_MOVED_TO);
  ::inotify_add_watch(watch.get(), (book / "chapters").c_str(), IN_CREATE | IN_MOVED_TO);
  const char* titles[] = {"Intro", "Intro Again", "Core", "Core Ideas", "事件循环"};
  for (int run = 0; run < kRunsPerWorker; ++run) {
    const uint32_t order = 1 + rng() % 3;
    Json args = {{"bookPath", book.string()},
                 {"chapterId", "c" + std::to_string(order)},
                 {"order", order},
                 {"title", titles[rng() % 5]},
                 {"content", chapter_text(rng)}};
    const std::string command = "save_chapter_command";
    const std::string arg_text = args.dump();
    char* argv[] = {g_invoke.data(), const_cast<char*>(command.c_str()),
                    const_cast<char*>(arg_text.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, g_invoke.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Killed somewhere between its first write and a little after its last.
    if (wait_for_first_write(watch.get(), 30s)) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 25000));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed;
    // What the killed save created after the first event would otherwise wake
    // the next wait at once, and the next save would be killed before it wrote.
    drain(watch.get());
    expect_book_whole(book);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(ChapterSaveKill, KilledSavesLeaveEveryRecordWhole) {
  ASSERT_FALSE(g_invoke.empty()) << "usage: test_book_kill <qv-invoke>";
  test::IsolatedHome home;
  // Most runs are killed; the leak check at exit would only slow the rest.
  test::ScopedEnv no_leak_check("ASAN_OPTIONS", "detect_leaks=0");
  const fs::path project = home.root() / "project";
  for (int f = 0; f < 8; ++f) {
    std::string source;
    for (int i = 1; i <= 40; ++i) {
      source += i % 10 == 3 ? "fn item" + std::to_string(i) + "() {\n" : "    step();\n";
      if (i % 10 == 9) source += "}\n";
    }
    fs::create_directories(project / "src");
    write_file_atomic(project / ("src/f" + std::to_string(f) + ".rs"), source);
  }
  const Json outline = Json::parse(R"({"bookTitle":"B","summary":"s","chapters":[
      {"id":"c1","order":1,"title":"Intro"},{"id":"c2","order":2,"title":"Core"},
      {"id":"c3","order":3,"title":"End"}]})");
  std::vector<fs::path> books;
  for (int w = 0; w < kWorkers; ++w) {
    Json meta = {{"id", "book-" + std::to_string(w)}, {"sourcePath", project.string()}};
    books.emplace_back(
        save_book_outline(project.string(), meta, outline, {{"terms", Json::array()}}).book_path);
  }

  std::atomic<int> killed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back(worker, books[w], 1234u + w, std::ref(killed));
  }
  for (auto& t : threads) t.join();
  std::printf("%d of %d saves killed while writing\n", killed.load(), kWorkers * kRunsPerWorker);
  EXPECT_GT(killed.load(), kWorkers * kRunsPerWorker / 4);

  // A normal save and merge of each book after the killed ones clear every
  // temporary file they left, in the book and in the project's copy folder.
  for (const fs::path& book : books) {
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"save_chapter_command",
              {{"bookPath", book.string()}, {"chapterId", "c1"}, {"order", 1},
               {"title", "Intro"}, {"content", "done"}}},
             {"merge_full_book_command",
              {{"bookPath", book.string()}, {"prefaceMd", ""}, {"prerequisitesAppendixMd", ""},
               {"glossaryAppendixMd", ""}, {"aboutProjectMd", ""},
               {"readingPath", Json::array()}}}}) {
      const std::string line = g_invoke + " " + command + " '" + args.dump() + "' >/dev/null";
      ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }
  }
  for (const fs::path& root : {home.root() / "data", project / ".quorvelant"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      EXPECT_EQ(entry.path().filename().string().find(kTemporaryMark), std::string::npos)
          << entry.path();
    }
  }
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) qv::g_invoke = argv[1];
  return RUN_ALL_TESTS();
}
