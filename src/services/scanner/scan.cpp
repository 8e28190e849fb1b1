#include "services/scanner/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "common/app_error.h"
#include "common/contained_folder.h"
#include "common/hash.h"
#include "common/processors.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/scanner/classify.h"
#include "services/scanner/fingerprint.h"
#include "services/scanner/source_text.h"
#include "services/scanner/walk.h"

namespace qv {

// What a scan read of one counted file.
struct ScanMemoFile {
  std::string rel;  // as walked: raw name bytes joined with '/'
  bool deferred;    // the walk left its status to the reader
  bool hashed;
  bool program_entry;
  bool previewable;
  bool entry_name = false;  // an entry file by its name
  uint64_t lines;
};

// What the counted files add up to, added in walk order; the digests are put
// in the tree hash's order once every file is in.
struct ScanTally {
  explicit ScanTally(size_t max_paths) : max_paths(max_paths) {}
  size_t max_paths;
  uint32_t counted = 0;
  bool truncated = false;
  std::vector<std::string> paths;
  std::vector<std::string> entries;
  std::map<std::string, uint32_t> top_level_counts;
  std::vector<LanguageStat> languages;
  std::map<std::string_view, size_t> language_index;
  uint64_t total_lines = 0;
  std::vector<FileDigest> digests;

  // Adds a file, given what its reader worked out from its path: the path's
  // text, the text of its first component, its language and whether its name
  // makes it an entry file.
  void add(ScanMemoFile& f, const Digest& digest, std::string rel, const std::string& top,
           std::optional<std::string_view> language, bool entry_name) {
    ++counted;
    if (f.hashed) digests.push_back({rel, digest});
    top_level_counts[top]++;
    total_lines += f.lines;
    if (language) {
      auto [it, added] = language_index.try_emplace(*language, languages.size());
      if (added) languages.push_back({std::string(*language), 0, 0});
      languages[it->second].file_count++;
      languages[it->second].line_count += f.lines;
    }
    f.entry_name = entry_name;
    if (f.entry_name || f.program_entry) entries.push_back(rel);
    if (paths.size() >= max_paths) {
      truncated = true;
    } else {
      paths.push_back(std::move(rel));
    }
  }
};

struct ScanMemo {
  std::vector<ScanMemoFile> files;  // in walk order
  ScanTally tally{0};               // of all of them
  std::string directory_tree;
};

namespace {

constexpr size_t kPoolSize = 32;
// Changed files a later scan reads again at most, before it reads them all.
constexpr size_t kFilesReadAgain = 1024;
// Files per chunk handed to a reader; every chunk of a batch but the last is full.
constexpr size_t kChunkFiles = 256;
// Files a batch's merge makes room for at once.
constexpr size_t kMergeRoom = size_t{1} << 17;

// One walked file and what its reader found.
struct ScannedFile {
  WalkFile walk;
  bool source = false;
  bool ignored = false;  // not a file the walk keeps after all
  uint64_t lines = 0;
  int read_errno = 0;          // the file could not be opened or read
  bool program_entry = false;  // defines the program's main function
  bool hashed = false;         // its whole content was read into `digest`
  Digest digest{};
  bool status_taken = false;  // `status` was read with the content
  EntryStatus status;
  bool deferred = false;     // the walk left its status to the reader
  bool previewable = false;  // read whole, small enough to be previewed, and text
  // Worked out from the path by the reader, for the tally.
  std::optional<std::string_view> language;
  std::string text;  // the path as results carry it
  std::string top;   // the text of its first component
  bool entry_name = false;
};

// A file that may be previewed, with its bytes until it is decided.
struct PoolEntry {
  uint64_t lines;
  size_t index;  // place in walk order
  std::string bytes;
  std::string path;  // set once the file is counted
};

// Larger line counts first; equal counts in walk order.
bool ranks_before(const PoolEntry& a, const PoolEntry& b) {
  return a.lines != b.lines ? a.lines > b.lines : a.index < b.index;
}

// The best entries a reader has seen; one more than the pool holds, because
// the file read past the limit may fall out again.
class LocalPool {
 public:
  bool wants(uint64_t lines, size_t index) const {
    return entries_.size() < kPoolSize + 1 ||
           ranks_before(PoolEntry{lines, index, {}, {}}, entries_.back());
  }
  void add(PoolEntry e) {
    auto at = std::upper_bound(entries_.begin(), entries_.end(), e, ranks_before);
    entries_.insert(at, std::move(e));
    if (entries_.size() > kPoolSize + 1) entries_.pop_back();
  }
  std::vector<PoolEntry>& entries() { return entries_; }

 private:
  std::vector<PoolEntry> entries_;
};

void skip_message(const std::string& rel, int err) {
  std::fprintf(stderr, "scan: skipped %s: %s\n", utf8_lossy(rel).c_str(),
               os_error_description(err).c_str());
}

// The bytes of one file, in storage a reader keeps from file to file: it only
// grows, and is not cleared before each read.
struct ReadBuffer {
  std::string storage;
  size_t used = 0;
  std::string_view bytes() const { return {storage.data(), used}; }
};

// Reads the open regular file `fd` to its end into `buffer`, asking first for
// `size` bytes and one more; a short read ends it. False (with `err`) on a
// read error.
bool read_whole(int fd, size_t size, ReadBuffer& buffer, int& err) {
  buffer.used = 0;
  size_t want = size + 1;
  for (;;) {
    if (buffer.storage.size() < buffer.used + want) {
      buffer.storage.resize(std::max(buffer.used + want, 2 * buffer.storage.size()));
    }
    ssize_t n = read(fd, buffer.storage.data() + buffer.used, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return false;
    }
    buffer.used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want) return true;
    want = 65536;
  }
}

// The digest of the open regular file `fd` of `size` bytes: read whole when
// it is small, in pieces otherwise.
bool digest_file(int fd, uint64_t size, Digest& digest, ReadBuffer& buffer) {
  if (size > kExactCountMaxBytes) return digest_open_file(fd, digest, buffer.storage);
  int err = 0;
  if (!read_whole(fd, static_cast<size_t>(size), buffer, err)) return false;
  digest = digest_bytes(buffer.bytes());
  return true;
}

// A file the listing named a regular file, not one to count lines of, read
// from the project folder's descriptor. False, with nothing taken, when it
// cannot be opened or is no longer a regular file: the caller then reads its
// status by its path, as for any other entry.
bool read_listed_file(const ContainedFolder& project, ScannedFile& f, ReadBuffer& buffer) {
  int err = 0;
  UniqueFd file = project.open(f.walk.rel, err);
  struct stat st;
  if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  f.walk.status_deferred = false;
  fill_status(f.walk, st);
  f.status = entry_status_of(st);
  f.status_taken = true;
  f.hashed = digest_file(file.get(), f.walk.size, f.digest, buffer);
  return true;
}

// A file the walk yields that the scan passes over: one that is not source
// and whose status, left by the walk for later, says it is not a file to keep
// after all (a link to a folder).
bool passed_over(const std::string& root_prefix, WalkFile& walked) {
  return walked.status_deferred && !is_source_file(walked.rel) &&
         !complete_status(root_prefix + walked.rel, walked);
}

// Reads what the scan needs of one walked file: its status (when the walk
// left it to us) and, for a source file, its lines, offering it to the
// reader's preview pool. A source file is opened first and its status taken
// from the open file, so its path is looked up once.
void read_one(const ContainedFolder& project, const std::string& root_prefix, ScannedFile& f,
              size_t index, ReadBuffer& buffer, LocalPool& pool) {
  f.deferred = f.walk.status_deferred;
  const NameKind kind = name_kind(f.walk.rel);
  f.source = kind.source;
  f.language = kind.language;
  f.text = rel_text(f.walk.rel);
  f.top = rel_text(std::string_view(f.walk.rel).substr(0, f.walk.rel.find('/')));
  f.entry_name = is_entry_file(f.text);
  bool may_read = f.walk.status_deferred || (f.walk.stat_ok && f.walk.regular);
  if (!f.source || !may_read) {
    // A file listed as regular is opened at once, its status taken from the
    // open file.
    const bool listed_regular = f.walk.status_deferred && f.walk.stat_ok && f.walk.regular;
    if (!f.source && listed_regular && read_listed_file(project, f, buffer)) return;
    if (passed_over(root_prefix, f.walk)) {
      f.ignored = true;
      return;
    }
    // Files whose lines are not counted still enter the fingerprint, read
    // from the project folder's descriptor like the others.
    if (f.walk.stat_ok && f.walk.regular) {
      int err = 0;
      UniqueFd file = project.open(f.walk.rel, err);
      struct stat st;
      if (file && fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        f.status = entry_status_of(st);
        f.status_taken = true;
        f.hashed = digest_file(file.get(), static_cast<uint64_t>(st.st_size), f.digest, buffer);
      }
    }
    return;
  }
  // Opened from the project folder's descriptor (non-blocking, so that a
  // named pipe does not wait for a writer): a file swapped for a link out of
  // the project since the walk saw it is not read.
  int err = 0;
  UniqueFd opened = project.open(f.walk.rel, err);
  int fd = opened.release();
  if (fd < 0) {
    // A file too large to be counted exactly is estimated from its status,
    // which needs no permission to read it.
    struct stat st;
    int status_err = 0;
    UniqueFd status = project.open(f.walk.rel, status_err, true);
    if (status && fstat(status.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > kExactCountMaxBytes) {
      f.walk.status_deferred = false;
      fill_status(f.walk, st);
      f.status = entry_status_of(st);
      f.status_taken = true;
      f.lines = f.walk.size / 48;
      return;
    }
    f.read_errno = err;
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    f.read_errno = errno;
    close(fd);
    return;
  }
  f.walk.status_deferred = false;
  if (S_ISDIR(st.st_mode)) {
    f.ignored = true;
    close(fd);
    return;
  }
  fill_status(f.walk, st);
  f.status = entry_status_of(st);
  f.status_taken = true;
  // Pipes and devices count no lines and are never read.
  if (!f.walk.regular || f.walk.size > kExactCountMaxBytes) {
    if (f.walk.regular) {
      f.lines = f.walk.size / 48;
      f.hashed = digest_open_file(fd, f.digest, buffer.storage);
    }
    close(fd);
    return;
  }
  const bool read = read_whole(fd, static_cast<size_t>(f.walk.size), buffer, f.read_errno);
  close(fd);
  if (!read) return;
  const std::string_view bytes = buffer.bytes();
  f.digest = digest_bytes(bytes);
  f.hashed = true;
  f.lines = count_lines(bytes);
  if (may_define_program_entry(f.walk.rel)) {
    f.program_entry = defines_program_entry(bytes, f.walk.rel.ends_with(".java"));
  }
  // A binary file named like source is counted but never previewed: its
  // preview would reach a model's request.
  if (bytes.size() <= kExactCountMaxBytes && !looks_binary(bytes)) {
    f.previewable = true;
    if (pool.wants(f.lines, index)) {
      pool.add(PoolEntry{f.lines, index, std::string(bytes), f.text});
    }
  }
}

// Files of one batch in walk order, in chunks that readers take whole.
struct Chunk {
  size_t base = 0;  // walk index of the first file
  std::vector<ScannedFile> files;
  bool read = false;  // every file has been read
};

// Walks up to `need` more files while `threads` readers read the ones already
// walked, and hands each chunk, once read, to `merge` on a thread of its own,
// in walk order. A merged chunk's storage is used again for later files, so a
// large tree does not hold every file at once. Answers the number of files
// walked; throws what `merge` threw, once every thread has ended.
size_t walk_and_read(ProjectWalker& walker, size_t need, const ContainedFolder& project,
                     const std::string& root_prefix, size_t base, size_t threads,
                     std::vector<LocalPool>& pools, const std::function<void(Chunk&)>& merge) {
  std::vector<std::unique_ptr<Chunk>> chunks;  // all made, in use or free
  std::mutex mu;
  std::condition_variable to_read;
  std::condition_variable to_merge;
  std::deque<Chunk*> queue;      // waiting for a reader
  std::deque<Chunk*> published;  // in walk order, not yet merged
  std::vector<Chunk*> free;      // merged, to be filled again
  bool walk_done = false;

  auto work = [&](size_t worker) {
    ReadBuffer buffer;
    for (;;) {
      Chunk* chunk;
      {
        std::unique_lock<std::mutex> lock(mu);
        to_read.wait(lock, [&] { return walk_done || !queue.empty(); });
        if (queue.empty()) return;
        chunk = queue.front();
        queue.pop_front();
      }
      for (size_t i = 0; i < chunk->files.size(); ++i) {
        read_one(project, root_prefix, chunk->files[i], chunk->base + i, buffer, pools[worker]);
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        chunk->read = true;
      }
      to_merge.notify_one();
    }
  };
  std::exception_ptr merge_error;
  auto merging = [&] {
    for (;;) {
      Chunk* chunk;
      {
        std::unique_lock<std::mutex> lock(mu);
        to_merge.wait(lock, [&] {
          return (!published.empty() && published.front()->read) ||
                 (walk_done && published.empty());
        });
        if (published.empty()) return;
        chunk = published.front();
        published.pop_front();
      }
      if (!merge_error) {
        try {
          merge(*chunk);
        } catch (...) {
          merge_error = std::current_exception();
        }
      }
      std::lock_guard<std::mutex> lock(mu);
      free.push_back(chunk);
    }
  };
  std::vector<std::thread> readers;
  for (size_t w = 0; w < threads; ++w) readers.emplace_back(work, w);
  std::thread merger(merging);

  auto take_chunk = [&](size_t at) {
    Chunk* chunk = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!free.empty()) {
        chunk = free.back();
        free.pop_back();
      }
    }
    if (!chunk) {
      chunks.push_back(std::make_unique<Chunk>());
      chunk = chunks.back().get();
      chunk->files.reserve(kChunkFiles);
    }
    chunk->files.clear();
    chunk->read = false;
    chunk->base = at;
    return chunk;
  };
  size_t walked = 0;
  Chunk* current = take_chunk(base);
  auto publish = [&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      queue.push_back(current);
      published.push_back(current);
    }
    to_read.notify_one();
  };
  WalkFile file;
  while (walked < need && walker.next(file)) {
    current->files.emplace_back().walk = std::move(file);
    ++walked;
    if (current->files.size() == kChunkFiles) {
      publish();
      current = take_chunk(base + walked);
    }
  }
  if (!current->files.empty()) publish();
  {
    std::lock_guard<std::mutex> lock(mu);
    walk_done = true;
  }
  to_read.notify_all();
  to_merge.notify_all();
  for (auto& t : readers) t.join();
  merger.join();
  if (merge_error) std::rethrow_exception(merge_error);
  return walked;
}

// C and C++ have no marker file: they are named when their files hold a fair
// share (a twentieth) of the project's source lines. Labels already present
// are not repeated.
void add_language_labels(std::vector<std::string>& labels,
                         const std::vector<LanguageStat>& languages, uint64_t total_lines) {
  uint64_t c = 0, cpp = 0;
  for (const auto& l : languages) {
    if (l.language == "C") c += l.line_count;
    if (l.language == "C++" || l.language == "C++ Header") cpp += l.line_count;
  }
  if (c > 0 && c * 20 >= total_lines) labels.push_back("C");
  if (cpp > 0 && cpp * 20 >= total_lines) labels.push_back("C++");
  // A project without a manifest (a package of scripts, a standard-library
  // module) is still named by the language that holds most of its source.
  static constexpr std::pair<std::string_view, std::string_view> kSourceLabels[] = {
      {"TypeScript", "TypeScript"},
      {"Python", "Python"},
      {"Rust", "Rust"},
      {"Go", "Go"},
      {"C#", "C#"},
      {"Swift", "Swift"},
      {"PHP", "PHP"},
      {"Ruby", "Ruby"},
      {"Dart", "Dart"},
      {"Vue", "Vue"},
      {"CUDA", "CUDA"}};
  const LanguageStat* main_source = nullptr;
  for (const auto& l : languages) {
    if (l.language == "JSON" || l.language == "Markdown") continue;
    if (!main_source || l.line_count > main_source->line_count) main_source = &l;
  }
  if (main_source && main_source->line_count > 0) {
    for (const auto& [language, label] : kSourceLabels) {
      if (main_source->language == language) labels.emplace_back(label);
    }
  }
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
}

// Takes the path over from the scanned file.
ScanMemoFile memo_file(ScannedFile& f) {
  return {std::move(f.walk.rel), f.deferred, f.hashed, f.program_entry,
          f.previewable,         false,      f.lines};
}

// Fills `result` from the counted files and the previewed ones (at most the
// pool's size, ranked).
void finish_scan(ProjectScanResult& result, ScanTally& tally, std::vector<PoolEntry>& pool,
                 std::string directory_tree, bool stopped, const ScanLimits& limits) {
  const std::string& source_path = result.source_path;
  std::string name = folder_display_name(source_path);
  result.project_name = name.empty() ? "unknown" : name;
  std::stable_sort(
      tally.languages.begin(), tally.languages.end(),
      [](const LanguageStat& a, const LanguageStat& b) { return a.line_count > b.line_count; });
  result.languages = std::move(tally.languages);
  result.core_modules = select_core_modules(tally.top_level_counts);
  result.entry_files = pick_entry_files(std::move(tally.entries));
  std::sort(tally.paths.begin(), tally.paths.end());
  result.source_files = std::move(tally.paths);
  result.tech_stack = detect_tech_stack(source_path);
  add_language_labels(result.tech_stack, result.languages, tally.total_lines);
  result.source_hash = tree_hash(tally.digests);
  result.file_digests = std::move(tally.digests);
  result.directory_tree = std::move(directory_tree);
  result.dependency_summary =
      build_dependency_summary(collect_dependency_names(source_path), result.core_modules,
                               result.entry_files, result.languages);

  std::vector<CoreFileCandidate> candidates;
  for (auto& e : pool) {
    candidates.push_back({std::move(e.path), e.lines, decode_text_bytes(e.bytes)});
  }
  result.core_file_summaries = select_core_files(candidates, result.entry_files);

  if (stopped) {
    result.scan_warning = "仓库文件过多，扫描在 " + std::to_string(limits.max_files) +
                          " 个文件处停止。建议在项目根添加排除目录或使用更小的源码子目录。";
  } else if (tally.truncated) {
    result.scan_warning = "已索引 " + std::to_string(tally.counted) + " 个文件，前端仅加载前 " +
                          std::to_string(tally.max_paths) + " 条路径列表；keyFiles 校验仍走磁盘。";
  }
  result.scanned_at = now_rfc3339();
  result.file_count = tally.counted;
  result.source_files_total = tally.counted;
  result.total_lines = tally.total_lines;
  result.source_files_truncated = tally.truncated;
}

std::optional<ContainedFolder> open_project(const std::string& source_path) {
  std::optional<ContainedFolder> opened;
  try {
    opened.emplace(source_path);
  } catch (const AppError&) {
    return std::nullopt;
  }
  return opened;
}

}  // namespace

uint64_t count_lines(std::string_view bytes) {
  uint64_t lines = 0;
  size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: a mask of the line breaks, and its bits counted.
  const __m128i newline = _mm_set1_epi8('\n');
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    lines += static_cast<uint64_t>(__builtin_popcount(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline)))));
  }
#endif
  lines += static_cast<uint64_t>(
      std::count(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), '\n'));
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == '\r') --end;
  if (end > 0 && bytes[end - 1] != '\n') ++lines;
  return lines;
}

std::string to_hex_lower(const std::array<uint8_t, 32>& digest) {
  return to_hex(digest.data(), digest.size());
}

ProjectScanResult scan_project(const std::string& source_path,
                               const std::vector<std::string>& excluded_paths,
                               const ScanLimits& limits) {
  struct stat root_st;
  std::optional<ContainedFolder> opened;
  if (stat(source_path.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode) ||
      !(opened = open_project(source_path))) {
    throw AppError::message("Not a directory: " + echoed(source_path));
  }
  const ContainedFolder& project = *opened;
  // Started first: whatever is written from now on makes it unusable.
  auto tree = std::make_shared<TreeStatus>();
  auto memo = std::make_shared<ScanMemo>();
  bool memo_whole = true;
  ProjectScanResult result;
  result.source_path = source_path;
  ExclusionSet set = build_exclusion_set(source_path, excluded_paths);

  size_t threads = limits.threads;
  if (threads == 0) threads = worker_thread_count(8);
  std::string root_prefix = source_path;
  if (root_prefix.empty() || root_prefix.back() != '/') root_prefix += '/';

  bool stopped = false;
  ScanTally tally(limits.max_paths);
  std::vector<PoolEntry> pool;

  // Folders are noted as the walk enters them, and told to the tree status
  // after each batch, while files are merged into it on another thread.
  std::vector<std::pair<std::string, std::optional<struct stat>>> folders_seen;
  ProjectWalker walker(source_path, set, /*sorted=*/true, WalkStatus::Deferred,
                       [&folders_seen](std::string_view prefix, const struct stat* st) {
                         folders_seen.emplace_back(prefix, st ? std::optional(*st) : std::nullopt);
                       });
  size_t base = 0;
  bool walk_over = false;
  while (!stopped && !walk_over) {
    // Enough files to reach the limit, and one more to learn whether the walk
    // stops there.
    size_t need = static_cast<size_t>(limits.max_files - tally.counted) + 1;
    std::vector<LocalPool> pools(threads);
    // Room for the files ahead, so that what the merge adds is written once,
    // not copied again as each array grows; room never written to takes no
    // memory, only addresses.
    const size_t room = std::min(need, kMergeRoom);
    memo->files.reserve(memo->files.size() + room);
    tally.digests.reserve(tally.digests.size() + room);
    tree->reserve(room, room * 32);
    size_t merged_end = base;
    auto merge = [&](Chunk& chunk) {
      for (size_t i = 0; i < chunk.files.size() && !stopped; ++i) {
        ScannedFile& f = chunk.files[i];
        if (f.ignored) continue;
        if (tally.counted == limits.max_files) {
          stopped = true;
          break;
        }
        merged_end = chunk.base + i + 1;
        if (f.walk.outside) {
          std::fprintf(stderr, "scan: skipped %s: the link leads outside the project\n",
                       utf8_lossy(f.walk.rel).c_str());
          memo_whole = false;
          continue;
        }
        // A file that could not be opened, read or examined is left out.
        if (f.read_errno != 0 || !f.walk.stat_ok) {
          skip_message(f.walk.rel, f.read_errno != 0 ? f.read_errno : f.walk.stat_errno);
          tree->add_unknown();
          memo_whole = false;
          continue;
        }
        if (f.status_taken) {
          tree->add_file(f.walk.rel, f.status);
        } else {
          tree->add_unknown();
        }
        ScanMemoFile record = memo_file(f);
        tally.add(record, f.digest, std::move(f.text), f.top, f.language, f.entry_name);
        memo->files.push_back(std::move(record));
      }
    };
    const size_t walked =
        walk_and_read(walker, need, project, root_prefix, base, threads, pools, merge);
    for (const auto& [prefix, st] : folders_seen) tree->add_folder(prefix, st ? &*st : nullptr);
    folders_seen.clear();
    walk_over = walked < need;
    if (walked == 0) break;

    // Candidates read past the point where the walk stopped are not counted.
    for (auto& local : pools) {
      for (auto& e : local.entries()) {
        if (e.index >= merged_end) continue;
        pool.push_back(std::move(e));
      }
    }
    std::sort(pool.begin(), pool.end(), ranks_before);
    if (pool.size() > kPoolSize) pool.resize(kPoolSize);
    base += walked;
  }

  sort_for_tree_hash(tally.digests);
  // The memo's copy of the digests, the largest part of the tally, is made on
  // a thread of its own while the rest is copied and the folders are listed
  // for the tree.
  const bool keep_memo = memo_whole && !stopped;
  std::vector<FileDigest> digests = std::move(tally.digests);
  std::vector<FileDigest> memo_digests;
  std::thread copier;
  if (keep_memo) copier = std::thread([&] { memo_digests = digests; });
  std::string directory_tree;
  try {
    if (keep_memo) memo->tally = tally;
    directory_tree = build_directory_tree(source_path, set);
  } catch (...) {
    if (copier.joinable()) copier.join();
    throw;
  }
  if (copier.joinable()) copier.join();
  tally.digests = std::move(digests);
  if (keep_memo) {
    memo->tally.digests = std::move(memo_digests);
    memo->directory_tree = directory_tree;
  }
  finish_scan(result, tally, pool, std::move(directory_tree), stopped, limits);
  // The files of the root read beside the walk: the ignore file and the
  // manifests that name the technologies and dependencies.
  for (const char* name : {".quorvelignore", "package.json", "README.md", "Cargo.toml", "go.mod",
                           "requirements.txt"}) {
    tree->add_root_file(source_path, name);
  }
  result.tree_status = std::move(tree);
  if (keep_memo) result.memo = std::move(memo);
  return result;
}

Rescan rescan_changed_files(const std::string& source_path,
                            const std::vector<std::string>& excluded_paths, const TreeStatus& tree,
                            const ScanMemo& memo) {
  // Started before any status is read, as a scan's record is.
  auto fresh = std::make_shared<TreeStatus>();
  bool folders_changed = false;
  std::optional<std::vector<TreeStatus::ChangedFile>> changed =
      tree.changed_files(source_path, kFilesReadAgain, &folders_changed);
  if (!changed) return {};
  if (changed->empty() && !folders_changed) return {.unchanged = true, .scan = std::nullopt};
  std::optional<ContainedFolder> project = open_project(source_path);
  if (!project) return {};
  std::string root_prefix = source_path;
  if (root_prefix.empty() || root_prefix.back() != '/') root_prefix += '/';

  // Entries of a folder have come, gone or been renamed; editors save so, by
  // writing a new file and renaming it over the old one. The project is walked
  // again without reading a file, and holds what the earlier scan counted as
  // long as the walk yields the same files in the same order.
  std::string directory_tree = memo.directory_tree;
  if (folders_changed) {
    ExclusionSet set = build_exclusion_set(source_path, excluded_paths);
    ProjectWalker walker(source_path, set, /*sorted=*/true, WalkStatus::Deferred,
                         [&fresh](std::string_view prefix, const struct stat* st) {
                           fresh->add_folder(prefix, st);
                         });
    WalkFile walked;
    size_t at = 0;
    while (walker.next(walked)) {
      if (walked.outside) return {};
      const bool deferred = walked.status_deferred;  // before the status is read
      if (passed_over(root_prefix, walked)) continue;
      if (at == memo.files.size() || walked.rel != memo.files[at].rel ||
          deferred != memo.files[at].deferred) {
        return {};
      }
      ++at;
    }
    if (at != memo.files.size()) return {};
    // Names the tree shows may have come or gone beside the files counted.
    directory_tree = build_directory_tree(source_path, set);
  }
  std::unordered_set<std::string_view> changed_rels;
  for (const auto& c : *changed) changed_rels.insert(c.rel);

  // The changed files are read as the walk would have handed them over, and
  // what the earlier scan added up is brought up to date with them.
  auto next = std::make_shared<ScanMemo>(memo);
  ScanTally& tally = next->tally;
  std::vector<TreeStatus::ChangedFile> taken;
  ReadBuffer buffer;
  LocalPool unused;
  bool entries_changed = false;
  for (ScanMemoFile& file : next->files) {
    if (!changed_rels.contains(file.rel)) continue;
    ScannedFile f;
    f.walk.rel = file.rel;
    f.walk.status_deferred = file.deferred;
    f.walk.stat_ok = f.walk.regular = !file.deferred;
    read_one(*project, root_prefix, f, 0, buffer, unused);
    if (f.ignored || f.read_errno != 0 || !f.walk.stat_ok || !f.status_taken ||
        f.hashed != file.hashed) {
      return {};
    }
    taken.push_back({file.rel, f.status});
    tally.total_lines = tally.total_lines - file.lines + f.lines;
    if (auto lang = language_for_path(file.rel)) {
      LanguageStat& stat = tally.languages[tally.language_index.at(*lang)];
      stat.line_count = stat.line_count - file.lines + f.lines;
    }
    if (f.hashed) {
      // The digests are in path order, and only copies of a path whose
      // invalid bytes read alike share it.
      std::string rel = rel_text(file.rel);
      auto at = std::lower_bound(
          tally.digests.begin(), tally.digests.end(), rel,
          [](const FileDigest& d, const std::string& path) { return d.path < path; });
      if (at == tally.digests.end() || at->path != rel ||
          (at + 1 != tally.digests.end() && (at + 1)->path == rel)) {
        return {};
      }
      at->digest = f.digest;
    }
    entries_changed = entries_changed || f.program_entry != file.program_entry;
    file.program_entry = f.program_entry;
    file.previewable = f.previewable;
    file.lines = f.lines;
  }
  if (taken.size() != changed->size()) return {};
  if (entries_changed) {
    tally.entries.clear();
    for (const ScanMemoFile& file : next->files) {
      if (file.entry_name || file.program_entry) tally.entries.push_back(rel_text(file.rel));
    }
  }

  // The files previewed: the largest by lines, the earlier first, read again.
  std::vector<size_t> ranked;
  for (size_t i = 0; i < next->files.size(); ++i) {
    if (next->files[i].previewable) ranked.push_back(i);
  }
  auto by_rank = [&](size_t a, size_t b) {
    return next->files[a].lines != next->files[b].lines
               ? next->files[a].lines > next->files[b].lines
               : a < b;
  };
  const size_t shown = std::min(ranked.size(), kPoolSize);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown),
                    ranked.end(), by_rank);
  std::vector<PoolEntry> pool;
  for (size_t k = 0; k < shown; ++k) {
    const ScanMemoFile& file = next->files[ranked[k]];
    int err = 0;
    UniqueFd fd = project->open_regular(file.rel);
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 ||
        !read_whole(fd.get(), static_cast<size_t>(st.st_size), buffer, err)) {
      return {};
    }
    pool.push_back(
        PoolEntry{file.lines, ranked[k], std::string(buffer.bytes()), rel_text(file.rel)});
  }

  ProjectScanResult result;
  result.source_path = source_path;
  ScanTally finished = tally;
  next->directory_tree = directory_tree;
  finish_scan(result, finished, pool, std::move(directory_tree), /*stopped=*/false, ScanLimits{});
  if (folders_changed) {
    fresh->take_files(tree, taken);
  } else {
    fresh->take_entries(tree, taken);
  }
  result.tree_status = std::move(fresh);
  result.memo = std::move(next);
  return {.scan = std::move(result)};
}

}  // namespace qv
