/*
 * Maps the resolved path of each book folder to one shared mutex in a process-wide table, so
 * different spellings of a folder meet at the same lock.
 */
#include "services/knowledge/knowledge_lock.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qv {

std::string knowledge_book_key(const std::filesystem::path& book_dir) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(book_dir, ec);
  if (ec) key = std::filesystem::absolute(book_dir, ec).lexically_normal();
  std::string name = key.string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

namespace {

// One lock per book folder. Entries are never removed: a process opens few
// books.
std::shared_mutex& book_lock(const std::filesystem::path& book_dir) {
  static std::mutex registry_mu;
  static std::map<std::string, std::unique_ptr<std::shared_mutex>> registry;
  std::string name = knowledge_book_key(book_dir);
  // Guards only the lookup. It is released before the caller waits for the book's own lock, so one
  // busy book does not hold up the others.
  std::lock_guard guard(registry_mu);
  auto& slot = registry[name];
  // The mutex lives on the heap, so the returned reference stays valid while the map grows.
  if (!slot) slot = std::make_unique<std::shared_mutex>();
  return *slot;
}

}  // namespace

std::shared_lock<std::shared_mutex> lock_knowledge_for_reading(
    const std::filesystem::path& book_dir) {
  return std::shared_lock(book_lock(book_dir));
}

std::unique_lock<std::shared_mutex> lock_knowledge_for_writing(
    const std::filesystem::path& book_dir) {
  return std::unique_lock(book_lock(book_dir));
}

}  // namespace qv
