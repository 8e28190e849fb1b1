// The host's task runtime: a fixed pool of worker threads for asynchronous
// commands, a pool for blocking work that grows on demand, and the one serial
// command thread on which synchronous commands run in arrival order.
//
// All three are thread-safe: tasks may be submitted from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace qv {

using Task = std::function<void()>;

// A fixed number of threads taking tasks from one queue. The threads start
// with the first task: a process that never uses the pool never makes them.
class ThreadPool {
 public:
  explicit ThreadPool(size_t threads, std::string name);
  ~ThreadPool();  // drops tasks that have not started, joins the threads
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  void post(Task task);
  size_t size() const { return size_; }

 private:
  void loop();
  const size_t size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::string name_;
};

// Threads are started when every existing one is busy and retire after a
// while without work. Every thread is joined: a retired one by the next post,
// the rest by the destructor, which drops tasks that have not started.
class GrowingPool {
 public:
  GrowingPool() = default;
  ~GrowingPool();
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;
  void post(Task task);

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<Task> queue_;
  size_t idle_ = 0;
  size_t live_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retired_;
};

class TaskRuntime {
 public:
  // `workers` 0 means one per processor the program may use.
  explicit TaskRuntime(size_t workers = 0);
  ~TaskRuntime();

  // Threads of the worker pool.
  size_t worker_count() const { return workers_.size(); }

  // Runs on a worker thread; nothing waits for it.
  void spawn(Task task) { workers_.post(std::move(task)); }

  // Runs on the command thread, one task at a time, in submission order.
  void run_serial(Task task) { serial_.post(std::move(task)); }

  // Runs `fn` on the pool for blocking work and waits for its result
  // (exceptions are passed on). Meant for asynchronous commands.
  template <class F>
  auto run_blocking(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    std::future<R> result = task->get_future();
    blocking_.post([task] { (*task)(); });
    return result.get();
  }

  // Posts to the blocking pool without waiting.
  void spawn_blocking(Task task) { blocking_.post(std::move(task)); }

 private:
  GrowingPool blocking_;
  ThreadPool workers_;
  ThreadPool serial_;
};

}  // namespace qv
