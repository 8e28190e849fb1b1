/*
 * Runs knowledge index rebuilds so that one book never has two going at once, while different
 * books do not wait for each other here. A request marks its book as pending and, if no task owns
 * that book yet, hands a task to the installed executor or runs it on the calling thread. The task
 * loops over the book's state until nothing is pending, giving each run's result or exception to
 * the promises collected for it. One mutex guards the per-book table, the active count and the
 * executor; builds and promise completions happen outside it.
 */
#include "services/knowledge/rebuild_queue.h"

#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/app_error.h"
#include "services/knowledge/index_build.h"
#include "services/knowledge/knowledge_lock.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

using Waiter = std::shared_ptr<std::promise<KnowledgeBuildResult>>;

// Guarded by the queue's mutex. While running is true, a new request only changes the other fields
// and leaves the work to the task that owns the book.
struct BookRebuilds {
  bool running = false;  // a task owns the book's rebuilds
  bool pending = false;  // one more run is wanted
  std::optional<std::string> source;
  std::vector<Waiter> waiters;  // those waiting for the pending run
};

class RebuildQueue {
 public:
  void request(const fs::path& book_dir, const std::optional<std::string>& source, Waiter waiter);
  // Affects tasks started later; a task already handed over stays with the executor that received
  // it.
  void set_executor(KnowledgeRebuildExecutor executor) {
    std::lock_guard lock(mu_);
    executor_ = std::move(executor);
  }
  // Sleeps until no book has an owning task. Pending work needs no check of its own, since a book
  // with pending work is also running.
  void wait_idle() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  // Marks the end of a task that was handed to the executor: runs the book's
  // pending rebuilds when the task runs, and when the executor drops the task
  // unrun (it is stopping), releases the book and fails its waiters.
  struct Ticket {
    RebuildQueue* queue = nullptr;
    std::string key;
    fs::path book_dir;
    // Set as the task's first act, so the destructor can tell a finished task from one that was
    // dropped.
    bool ran = false;
    ~Ticket() {
      if (!ran) queue->abandon(key);
    }
  };

  void run(const std::string& key, const fs::path& book_dir);
  void abandon(const std::string& key);
  // The caller must hold mu_. Each call undoes one increment made in request, so active_ stays
  // equal to the number of books whose running flag is set.
  void finish_locked(BookRebuilds& book) {
    book.running = false;
    if (--active_ == 0) idle_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable idle_;
  // Entries are created on first use and not erased, so a book's state outlives its tasks.
  std::map<std::string, BookRebuilds> books_;
  size_t active_ = 0;
  KnowledgeRebuildExecutor executor_;
};

RebuildQueue& queue() {
  static RebuildQueue q;
  return q;
}

void RebuildQueue::request(const fs::path& book_dir, const std::optional<std::string>& source,
                           Waiter waiter) {
  const std::string key = knowledge_book_key(book_dir);
  KnowledgeRebuildExecutor executor;
  {
    std::lock_guard lock(mu_);
    BookRebuilds& book = books_[key];
    // Set before the running check, because this flag is how an owning task learns of more work.
    // If two requests arrive during a run, with sources A and then B, the flag is simply set
    // twice, B replaces A, and both waiters are served by one further run.
    book.pending = true;
    book.source = source;
    if (waiter) book.waiters.push_back(std::move(waiter));
    if (book.running) return;  // the running task takes this request next
    book.running = true;
    ++active_;
    // Copied so that it can be called after the lock is released. A task that runs inline calls
    // run, which locks mu_ again and would deadlock if it were still held here.
    executor = executor_;
  }
  // std::function needs a copyable callable, so the ticket is shared: however often the task is
  // copied, its destructor runs once, when the last copy is gone.
  auto ticket = std::make_shared<Ticket>();
  ticket->queue = this;
  ticket->key = key;
  ticket->book_dir = book_dir;
  auto task = [ticket] {
    ticket->ran = true;
    ticket->queue->run(ticket->key, ticket->book_dir);
  };
  if (executor) {
    executor(std::move(task));
  } else {
    task();
  }
}

void RebuildQueue::run(const std::string& key, const fs::path& book_dir) {
  for (;;) {
    std::optional<std::string> source;
    std::vector<Waiter> waiters;
    {
      std::lock_guard lock(mu_);
      BookRebuilds& book = books_[key];
      // The check and the release of the book share one critical section. A request therefore
      // either lands before it and is picked up by this loop, or lands after it, finds running
      // false and starts a new task.
      if (!book.pending) {
        finish_locked(book);
        return;
      }
      book.pending = false;
      source = std::move(book.source);
      // The swap leaves the book's list empty, so requests arriving during the build gather for
      // the next run instead of receiving this one's result.
      waiters.swap(book.waiters);
    }
    try {
      KnowledgeBuildResult result = build_knowledge_index(book_dir, source);
      for (auto& w : waiters) w->set_value(result);
    } catch (...) {
      // Background requests have no waiter: their failure is dropped.
      for (auto& w : waiters) w->set_exception(std::current_exception());
    }
  }
}

// Called from the ticket's destructor when the task never ran. The pending flag is cleared along
// with the waiters, and the book is released so that a later request can start a fresh task.
void RebuildQueue::abandon(const std::string& key) {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mu_);
    BookRebuilds& book = books_[key];
    book.pending = false;
    waiters.swap(book.waiters);
    finish_locked(book);
  }
  for (auto& w : waiters) {
    w->set_exception(std::make_exception_ptr(AppError::message("知识索引重建已取消")));
  }
}

}  // namespace

void request_knowledge_rebuild(const fs::path& book_dir) {
  queue().request(book_dir, std::nullopt, nullptr);
}

std::future<KnowledgeBuildResult> queue_knowledge_rebuild(
    const fs::path& book_dir, const std::optional<std::string>& source_path) {
  // The future must be taken before the promise is moved into the queue, since without an executor
  // the rebuild finishes inside request.
  auto waiter = std::make_shared<std::promise<KnowledgeBuildResult>>();
  std::future<KnowledgeBuildResult> result = waiter->get_future();
  queue().request(book_dir, source_path, std::move(waiter));
  return result;
}

KnowledgeBuildResult rebuild_knowledge_index_now(const fs::path& book_dir,
                                                 const std::optional<std::string>& source_path) {
  // get blocks until the serving run ends and rethrows its exception on this thread.
  return queue_knowledge_rebuild(book_dir, source_path).get();
}

KnowledgeBuildResult ensure_knowledge_index(const fs::path& book_dir,
                                            const std::optional<std::string>& source_path) {
  {
    auto lock = lock_knowledge_for_reading(book_dir);
    // With an error code, a failed file check yields false instead of throwing, and so leads to a
    // build.
    std::error_code ec;
    if (fs::is_regular_file(knowledge_dir(book_dir) / kFactMapFile, ec)) {
      try {
        KnowledgeBuildResult counts;
        counts.factCount = static_cast<uint32_t>(load_fact_map(book_dir).facts.size());
        counts.symbolCount = static_cast<uint32_t>(load_symbol_index(book_dir).symbols.size());
        counts.fileCount = static_cast<uint32_t>(read_file_index(book_dir).files.size());
        return counts;
      } catch (const AppError&) {
        // A stored index that cannot be read is built anew rather than
        // reported on every call until someone rebuilds it.
      }
    }
  }
  // Reached only after the block above has ended, so this call no longer holds its read lock while
  // it waits for the build.
  return rebuild_knowledge_index_now(book_dir, source_path);
}

void set_knowledge_rebuild_executor(KnowledgeRebuildExecutor executor) {
  queue().set_executor(std::move(executor));
}

void wait_for_knowledge_rebuilds() {
  queue().wait_idle();
}

}  // namespace qv
