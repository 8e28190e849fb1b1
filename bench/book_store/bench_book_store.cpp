// The book store under a long book. Run with XDG_DATA_HOME (and HOME) pointing
// at a scratch folder.
//
//   bench_book_store saves <chapters> <chapter bytes>
//     creates two books, fills one with all chapters but the last, times
//     saving the first chapter into the other, empty book and the last
//     chapter into the full book (in turns, the median of several saves
//     each), and prints the ratio and the full book's folder;
//   bench_book_store load <book folder>
//     answers load_book_command for the book and writes the reply to standard
//     output, as the application hands it to its window;
//   bench_book_store time-load <book folder> <runs>
//     times load_book_command as the application runs it, in one long-lived
//     host (the median of the runs after a first one);
//   bench_book_store time-read <runs> <file>...
//     times reading the files whole, as cat does, the same way.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "lib/host.h"

namespace {

using Clock = std::chrono::steady_clock;

// One command through the dispatcher; its reply as the window receives it,
// handed to `deliver`.
template <class Deliver>
void call_with(qv::Host& host, const std::string& name, qv::Json args, bool& ok, Deliver deliver) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  qv::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.window_label = "main";
  c.text_responder = [&](bool success, const std::string& text) {
    std::lock_guard lock(mu);
    ok = success;
    deliver(text);
    done = true;
    cv.notify_all();
  };
  host.dispatcher().dispatch(std::move(c));
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
}

std::string call(qv::Host& host, const std::string& name, qv::Json args, bool& ok) {
  std::string reply;
  call_with(host, name, std::move(args), ok, [&](const std::string& text) { reply = text; });
  return reply;
}

// A chapter of about `bytes` bytes of Markdown prose.
std::string chapter_text(size_t order, size_t bytes) {
  std::string text = "# Chapter " + std::to_string(order) + "\n\n";
  const std::string line =
      "This paragraph walks through the event loop, the scheduler and how tasks move between "
      "them, with a citation [FACT:src/main.rs:1-3] now and then.\n";
  while (text.size() < bytes) text += line;
  return text;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int saves(size_t chapters, size_t bytes) {
  qv::Host host;
  qv::Json outline = {{"bookTitle", "Bench"}, {"summary", "s"}, {"chapters", qv::Json::array()}};
  for (size_t i = 1; i <= chapters; ++i) {
    outline["chapters"].push_back({{"id", "c" + std::to_string(i)},
                                   {"order", i},
                                   {"title", "Chapter number " + std::to_string(i)},
                                   {"summary", "What chapter " + std::to_string(i) + " covers."},
                                   {"keyFiles", {"src/main.rs"}},
                                   {"status", "pending"}});
  }
  bool ok = false;
  auto make_book = [&](const char* id) -> std::string {
    std::string saved = call(host, "save_book_outline_command",
                             {{"sourcePath", "/nonexistent/bench-project"},
                              {"meta", {{"id", id}, {"title", "Bench"}}},
                              {"outline", outline},
                              {"glossary", {{"terms", qv::Json::array()}}}},
                             ok);
    if (!ok) {
      std::fprintf(stderr, "%s\n", saved.c_str());
      return "";
    }
    return qv::Json::parse(saved)["bookPath"];
  };
  // The first chapter is saved into a book that holds no other, the last
  // into one that holds all the others.
  const std::string empty_book = make_book("bench-empty-book");
  const std::string book = make_book("bench-book");
  if (empty_book.empty() || book.empty()) return 1;

  auto save = [&](const std::string& into, size_t order) {
    auto start = Clock::now();
    std::string r = call(host, "save_chapter_command",
                         {{"bookPath", into},
                          {"chapterId", "c" + std::to_string(order)},
                          {"order", order},
                          {"title", "Chapter number " + std::to_string(order)},
                          {"content", chapter_text(order, bytes)}},
                         ok);
    if (!ok) std::fprintf(stderr, "%s\n", r.c_str());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (size_t order = 1; order < chapters; ++order) save(book, order);
  // Saved in turns, so that both meet the same load of the machine and disk.
  constexpr int kRepeats = 15;
  std::vector<double> first, last;
  for (int i = 0; i < kRepeats; ++i) {
    first.push_back(save(empty_book, 1));
    last.push_back(save(book, chapters));
  }
  const double f = median_ms(first), l = median_ms(last);
  std::printf("save of chapter 1: %.2f ms, of chapter %zu: %.2f ms, ratio %.2f (target <= 3)\n", f,
              chapters, l, l / f);
  std::printf("book %s\n", book.c_str());
  return 0;
}

int load(const std::string& book) {
  qv::Host host;
  bool ok = false;
  call_with(host, "load_book_command", {{"bookPath", book}}, ok,
            [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  return ok ? 0 : 1;
}

// load_book_command as the application runs it: in one long-lived host, the
// median of `runs` calls after a first one.
int time_load(const std::string& book, size_t runs) {
  qv::Host host;
  bool ok = false;
  size_t bytes = 0;
  std::vector<double> times;
  for (size_t i = 0; i <= runs; ++i) {
    auto start = Clock::now();
    call_with(host, "load_book_command", {{"bookPath", book}}, ok,
              [&](const std::string& text) { bytes = text.size(); });
    if (!ok) return 1;
    if (i > 0) {
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::printf("reply of %zu bytes\nmedian %.2f ms\n", bytes, median_ms(times));
  return 0;
}

}  // namespace

// The reference of time-load in the same conditions: every file named read
// whole into one buffer, as cat reads them, `runs` times after a first.
int time_read(const std::vector<std::string>& files, size_t runs) {
  std::vector<double> times;
  std::vector<char> buffer(1 << 17);
  size_t bytes = 0;
  for (size_t i = 0; i <= runs; ++i) {
    auto start = Clock::now();
    bytes = 0;
    for (const std::string& file : files) {
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 1;
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
      ::close(fd);
    }
    if (i > 0) {
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  std::printf("%zu bytes read\nmedian %.2f ms\n", bytes, median_ms(times));
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "saves")
    return saves(std::stoul(args[1]), std::stoul(args[2]));
  if (args.size() == 2 && args[0] == "load") return load(args[1]);
  if (args.size() == 3 && args[0] == "time-load") return time_load(args[1], std::stoul(args[2]));
  if (args.size() >= 3 && args[0] == "time-read") {
    return time_read({args.begin() + 2, args.end()}, std::stoul(args[1]));
  }
  std::fprintf(stderr,
               "usage: bench_book_store saves <chapters> <chapter bytes>\n"
               "       bench_book_store load <book folder>\n"
               "       bench_book_store time-load <book folder> <runs>\n"
               "       bench_book_store time-read <runs> <file>...\n");
  return 2;
}
