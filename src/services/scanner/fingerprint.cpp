#include "services/scanner/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "common/app_error.h"
#include "common/contained_folder.h"
#include "common/hash.h"
#include "common/processors.h"
#include "services/scanner/exclusion.h"
#include "services/scanner/walk.h"

namespace qv {

Digest digest_bytes(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

Digest size_digest(uint64_t size) {
  // A NUL first: no file of that size has these bytes as its own digest
  // input by chance of layout, and the text says what it stands for.
  return digest_bytes(std::string("\0file of ", 9) + std::to_string(size) + " bytes");
}

bool digest_open_file(int fd, Digest& out, std::string& buffer) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > kDigestedMaxBytes) {
    out = size_digest(static_cast<uint64_t>(st.st_size));
    return true;
  }
  constexpr size_t kPiece = 256 * 1024;
  if (buffer.size() < kPiece) buffer.resize(kPiece);
  Sha256 sha;
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    sha.update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  out = sha.finish();
  return true;
}

namespace {

// One comparison of the paths per step (the paths differ but for copies).
bool hashed_before(const FileDigest& a, const FileDigest& b) {
  const int order = a.path.compare(b.path);
  return order != 0 ? order < 0 : a.digest < b.digest;
}

}  // namespace

void sort_for_tree_hash(std::vector<FileDigest>& files) {
  if (!std::is_sorted(files.begin(), files.end(), hashed_before)) {
    std::sort(files.begin(), files.end(), hashed_before);
  }
}

std::string tree_hash(std::vector<FileDigest>& files) {
  sort_for_tree_hash(files);
  // Hashed in pieces of many files, not three calls a file.
  constexpr size_t kPiece = 65536;
  Sha256 sha;
  std::string piece;
  piece.reserve(kPiece + 4096);
  for (const auto& f : files) {
    piece.append(f.path);
    piece.push_back('\0');
    piece.append(reinterpret_cast<const char*>(f.digest.data()), f.digest.size());
    if (piece.size() >= kPiece) {
      sha.update(piece);
      piece.clear();
    }
  }
  sha.update(piece);
  return sha.finish_hex();
}

SourceTree fingerprint_source_tree(const std::string& root, size_t threads) {
  ExclusionSet set = build_exclusion_set(root, {});
  std::vector<WalkFile> files;
  {
    ProjectWalker walker(root, set, /*sorted=*/false, WalkStatus::Deferred);
    WalkFile file;
    while (walker.next(file)) files.push_back(std::move(file));
  }
  std::string prefix = root;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // Files are opened from the project folder's descriptor: one swapped for a
  // link out of the project since the walk is not read.
  std::optional<ContainedFolder> project;
  try {
    project.emplace(root);
  } catch (const AppError&) {
    // The folder went away since the walk: nothing can be read.
  }

  struct Slot {
    Digest digest{};
    bool ok = false;
  };
  std::vector<Slot> slots(files.size());
  if (threads == 0) threads = worker_thread_count(8);
  threads = std::min(threads, std::max<size_t>(1, files.size() / 64));
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::string buffer;
    for (size_t i; (i = next.fetch_add(1)) < files.size();) {
      // A link out of the project is never read.
      if (files[i].outside) continue;
      std::string path = prefix + files[i].rel;
      // A link or special file is kept or dropped as the scan decides.
      if (files[i].status_deferred && !complete_status(path, files[i])) continue;
      UniqueFd file = project ? project->open_regular(files[i].rel) : UniqueFd();
      slots[i].ok = file && digest_open_file(file.get(), slots[i].digest, buffer);
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

  SourceTree tree;
  tree.files.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (slots[i].ok) tree.files.push_back({rel_text(files[i].rel), slots[i].digest});
  }
  tree.hash = tree_hash(tree.files);
  return tree;
}

}  // namespace qv
