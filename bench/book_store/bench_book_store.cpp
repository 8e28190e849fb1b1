// The book store under a long book. Run with XDG_DATA_HOME (and HOME) pointing
// at a scratch folder.
//
//   bench_book_store saves <chapters> <chapter bytes>
//     creates two books planned with <chapters> chapters; one is filled with
//     all but its last 15 chapters (written straight to disk, as if saved
//     earlier), the other holds none. Then the first 15 chapters are saved
//     into the empty book and the last 15 into the full one, in turns, each a
//     first save of its chapter; prints the medians, their ratio and the full
//     book's folder;
//   bench_book_store load <book folder>
//     answers load_book_command for the book and writes the reply to standard
//     output, as the application hands it to its window;
//   bench_book_store time-load <book folder> <runs>
//     times load_book_command as the application runs it, in one long-lived
//     host (the median of the runs after a first one);
//   bench_book_store time-read <runs> <list file>
//     times reading the files named in the list (one a line) whole, as cat
//     does, the same way;
//   bench_book_store cat <list file>
//     reads the files named in the list whole and writes them to standard
//     output, as cat does (a command line of thousands of paths is too long).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "lib/host.h"
#include "services/books/book_files.h"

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

// Writes `text` to `file` as it stands (the book's own writer is not timed here).
bool write_plain(const std::string& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

int saves(size_t chapters, size_t bytes) {
  constexpr size_t kTimed = 15;
  if (chapters < 2 * kTimed) {
    std::fprintf(stderr, "a book of at least %zu chapters\n", 2 * kTimed);
    return 2;
  }
  qv::Host host;
  auto title_of = [](size_t order) { return "Chapter number " + std::to_string(order); };
  qv::Json outline = {{"bookTitle", "Bench"}, {"summary", "s"}, {"chapters", qv::Json::array()}};
  for (size_t i = 1; i <= chapters; ++i) {
    outline["chapters"].push_back({{"id", "c" + std::to_string(i)},
                                   {"order", i},
                                   {"title", title_of(i)},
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
  const std::string empty_book = make_book("bench-empty-book");
  const std::string book = make_book("bench-book");
  if (empty_book.empty() || book.empty()) return 1;

  // The full book as its earlier saves left it: every chapter file but the
  // last kTimed, those chapters completed in the outline and the state.
  const size_t filled = chapters - kTimed;
  qv::Json ids = qv::Json::array();
  for (size_t order = 1; order <= filled; ++order) {
    const std::string file =
        book + "/chapters/" + qv::chapter_file_name(static_cast<uint32_t>(order), title_of(order));
    if (!write_plain(file, chapter_text(order, bytes))) return 1;
    outline["chapters"][order - 1]["status"] = "completed";
    ids.push_back("c" + std::to_string(order));
  }
  qv::Json state = qv::Json::parse(std::ifstream(book + "/state.json"));
  state["phase"] = "writing";
  state["completedChapterIds"] = ids;
  qv::Json meta = qv::Json::parse(std::ifstream(book + "/meta.json"));
  meta["completedChapterCount"] = filled;
  if (!write_plain(book + "/outline.json", outline.dump(2)) ||
      !write_plain(book + "/state.json", state.dump(2)) ||
      !write_plain(book + "/meta.json", meta.dump(2))) {
    return 1;
  }

  auto save = [&](const std::string& into, size_t order) {
    auto start = Clock::now();
    std::string r = call(host, "save_chapter_command",
                         {{"bookPath", into},
                          {"chapterId", "c" + std::to_string(order)},
                          {"order", order},
                          {"title", title_of(order)},
                          {"content", chapter_text(order, bytes)}},
                         ok);
    if (!ok) std::fprintf(stderr, "%s\n", r.c_str());
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  // Each a chapter's first save, in turns, so that both meet the same load of
  // the machine and disk.
  std::vector<double> first, last;
  for (size_t i = 1; i <= kTimed; ++i) {
    first.push_back(save(empty_book, i));
    last.push_back(save(book, filled + i));
  }
  const double f = median_ms(first), l = median_ms(last);
  std::printf(
      "first save of chapters 1-%zu into an empty book: %.2f ms, of chapters %zu-%zu into the "
      "full book: %.2f ms, ratio %.2f (goal: about 1, the same cost whatever the book's length)\n",
      kTimed, f, filled + 1, chapters, l, l / f);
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

// The files named in the list file `list`, one a line.
std::vector<std::string> listed_files(const std::string& list) {
  std::vector<std::string> files;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) files.push_back(line);
  }
  return files;
}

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

// cat of the listed files: each read whole and written to standard output.
int cat_files(const std::vector<std::string>& files) {
  std::vector<char> buffer(1 << 17);
  for (const std::string& file : files) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      if (::write(STDOUT_FILENO, buffer.data(), static_cast<size_t>(n)) != n) return 1;
    }
    ::close(fd);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "saves")
    return saves(std::stoul(args[1]), std::stoul(args[2]));
  if (args.size() == 2 && args[0] == "load") return load(args[1]);
  if (args.size() == 3 && args[0] == "time-load") return time_load(args[1], std::stoul(args[2]));
  if (args.size() == 3 && args[0] == "time-read") {
    return time_read(listed_files(args[2]), std::stoul(args[1]));
  }
  if (args.size() == 2 && args[0] == "cat") return cat_files(listed_files(args[1]));
  std::fprintf(stderr,
               "usage: bench_book_store saves <chapters> <chapter bytes>\n"
               "       bench_book_store load <book folder>\n"
               "       bench_book_store time-load <book folder> <runs>\n"
               "       bench_book_store time-read <runs> <list file>\n"
               "       bench_book_store cat <list file>\n");
  return 2;
}
