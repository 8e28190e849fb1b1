// Incremental change detection: which chapters of a book a change of its
// project's source reaches.
//
// The project is fingerprinted file by file (services/scanner/fingerprint.h):
// its tree hash is the scan's `sourceHash`, so the hash a book stores and a
// later scan agree exactly when no file changed. Each fingerprint is kept in
// the book folder ("source-snapshots/<tree hash>.json"), so that the next
// detection can compare file contents against the fingerprint of the tree
// the book was last brought up to date with (the one whose hash "meta.json"
// holds). Only that fingerprint and the newest one are kept; they are a cache
// that the book's records never depend on. A scan keeps its fingerprint too,
// per project in the data directory (the newest few), so that a book created
// from a scan can be compared with the tree it was planned from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.h"
#include "services/scanner/fingerprint.h"

namespace qv {

struct IncrementalChangeReport {
  std::string book_id;
  std::string old_source_hash;
  std::string new_source_hash;
  std::vector<std::string> changed_files;            // byte order, no repeats
  std::vector<std::string> affected_chapter_ids;     // outline order
  std::vector<std::string> affected_chapter_titles;  // "第 {order} 章 · {title}"
  // For each affected chapter (same order), the changed files its key files
  // name, in byte order: none for a chapter reached only through a chapter
  // it depends on, or when the files could not be compared.
  std::vector<std::pair<std::string, std::vector<std::string>>> changed_files_by_chapter;
  uint64_t total_chapters = 0;
  // False when nothing can be rewritten chapter by chapter: the outline has
  // no chapter, or there is no fingerprint of the book's tree to compare with.
  bool can_incremental = false;
  std::string recommendation;
};

// Detects the changes for the resolved book folder `book_dir` and the project
// folder `source_path`. Fails with "书籍 meta.json 或 outline.json 不存在",
// the errors of read_json_file for "meta.json", "IO error: {}" or "Failed to
// parse outline.json at {}: {}" for the outline, and "源码目录不存在: {}".
// Writes nothing but the fingerprint cache.
IncrementalChangeReport detect_incremental_changes(const std::filesystem::path& book_dir,
                                                   const std::string& source_path);

// The tree hash of the project folder `source_path` now, by the rule of the
// hash a book stores (and a scan reports): a book whose stored hash differs
// was written from another source. Fails with "源码目录不存在: {}".
std::string current_source_hash(const std::string& source_path);

// True when `hash` is a tree hash the resolved book folder `book_dir` vouches
// for: the one its meta holds, the one its stopped update holds in
// "state.json" (which a state write takes only vouched for), or one change
// detection kept a fingerprint of in the book (the fingerprint of a stopped
// update's hash is kept until that update is gone).
bool book_vouches_for_source_hash(const std::filesystem::path& book_dir, const std::string& hash);

// "不是该书源码的哈希：{hash}".
AppError not_a_source_hash(std::string_view hash);

// Records in the book's "meta.json", in place, the source tree a finished
// update or regeneration wrote the book from: `sourceHash`, and
// `lastIncrementalAt` when given, which must be an RFC 3339 time (else
// "lastIncrementalAt 不是时间：{text}"). It never creates a book folder. Only
// a hash the book vouches for (book_vouches_for_source_hash) is taken, or the
// project's tree hash now (asked of `current_hash` with the meta's
// `sourcePath` only when the book does not vouch for it). Fails with
// not_a_source_hash otherwise, and with the errors of reading and writing the
// records.
void record_book_source_hash(const std::filesystem::path& book_dir, const std::string& hash,
                             const std::optional<std::string>& last_incremental_at,
                             const std::function<std::string(const std::string&)>& current_hash);

// Records in the book's "meta.json", in place, the project's source as it is
// now as the tree the book is written from, before a run writes its first
// chapter: the tree hash as `sourceHash`, and the tree's fingerprint in the
// book folder, so that a later detection compares file by file with it.
// Answers the hash. The project is the meta's `sourcePath`; fails with
// "源码目录不存在: {}" when that is no folder, and with the errors of reading
// and writing the records. It never creates a book folder.
std::string record_book_source_now(const std::filesystem::path& book_dir);

// Keeps the fingerprint of a scanned tree (`hash` over `files`) for the
// project folder `source_path`, as the scan reported that path; the newest
// kScanFingerprintsKept are kept. Failures are logged and otherwise ignored.
inline constexpr size_t kScanFingerprintsKept = 4;
void keep_scan_fingerprint(const std::string& source_path, const std::string& hash,
                           const std::vector<FileDigest>& files);

// The reply, keys in declared order.
nlohmann::ordered_json incremental_change_report_to_json(const IncrementalChangeReport& report);

// A key file as chapters are matched by it: trimmed, "\" turned into "/",
// leading "./" removed.
std::string normalize_key_file(std::string_view key);

// True when the project path `path` is the key file `key` (both normalised) or
// one ends with the other at a whole path component: "src/main.rs" matches
// "main.rs", "domain.rs" does not. An empty key or path matches nothing.
bool key_file_matches(std::string_view path, std::string_view key);

}  // namespace qv
