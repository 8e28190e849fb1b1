/*
 * Runs queued tasks on threads, in pools of fixed or varying size. A post queues the task under
 * the pool's mutex, and a loop thread runs it with the mutex released, so a task may itself post.
 * Destruction sets stopping_, after which posts are discarded, and waits for tasks already
 * running.
 */
#include "lib/runtime.h"

#include <algorithm>
#include <chrono>

#include "common/processors.h"

namespace qv {

ThreadPool::ThreadPool(size_t threads, std::string name)
    : size_(threads ? threads : 1), name_(std::move(name)) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void ThreadPool::post(Task task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (threads_.empty()) {
      threads_.reserve(size_);
      for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
    }
  }
  cv_.notify_one();
}

void ThreadPool::loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

GrowingPool::~GrowingPool() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    queue_.clear();
    cv_.notify_all();
    done_cv_.wait(lock, [this] { return live_ == 0; });
    threads.swap(threads_);
  }
  // Joined, so that no thread is still ending (its thread-local objects
  // going away) when the program's own objects are destroyed.
  for (std::thread& t : threads) t.join();
}

void GrowingPool::post(Task task) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    // A retiring thread lists its id as it leaves the loop, so the join below, made without the
    // lock, is short.
    for (std::thread::id id : retired_) {
      auto it = std::find_if(threads_.begin(), threads_.end(),
                             [&](const std::thread& t) { return t.get_id() == id; });
      if (it == threads_.end()) continue;
      ended.push_back(std::move(*it));
      threads_.erase(it);
    }
    retired_.clear();
    queue_.push_back(std::move(task));
    // A notified thread counts as idle until it retakes the lock: with one idle thread and one
    // task still queued, a second post compares 1 with 2 and starts a thread.
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
    } else {
      ++live_;
      threads_.emplace_back([this] { loop(); });
    }
  }
  for (std::thread& t : ended) t.join();
}

void GrowingPool::loop() {
  using namespace std::chrono_literals;
  std::unique_lock lock(mu_);
  for (;;) {
    if (!queue_.empty() && !stopping_) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      // Destroys the task's captures before relocking, so a destructor that posts here cannot
      // deadlock.
      task = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    // False only if the queue is still empty at the timeout, so a task arriving just then still
    // runs.
    bool woke = cv_.wait_for(lock, 10s, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woke) break;  // retired after a while without work
  }
  if (!stopping_) retired_.push_back(std::this_thread::get_id());
  --live_;
  if (live_ == 0) done_cv_.notify_all();
}

TaskRuntime::TaskRuntime(size_t workers)
    : workers_(workers ? workers : usable_processors(), "worker"), serial_(1, "command") {}

// Members are destroyed in reverse order, blocking_ last, so commands waiting in run_blocking can
// finish first.
TaskRuntime::~TaskRuntime() = default;

}  // namespace qv
