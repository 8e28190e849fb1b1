// Keeps readers of a book's knowledge index from seeing a mix of two builds.
// A build prepares all its files first and then swaps them in while it holds
// the book's lock exclusively; a reader that loads more than one index file
// holds it shared for as long as it loads. Locks are per book folder and per
// process; they are cheap and held only for file reads and renames.
#pragma once

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace qv {

// The name by which a book folder is known to the lock and to the rebuild
// queue: its absolute path with links resolved as far as it exists.
std::string knowledge_book_key(const std::filesystem::path& book_dir);

std::shared_lock<std::shared_mutex> lock_knowledge_for_reading(
    const std::filesystem::path& book_dir);
std::unique_lock<std::shared_mutex> lock_knowledge_for_writing(
    const std::filesystem::path& book_dir);

}  // namespace qv
