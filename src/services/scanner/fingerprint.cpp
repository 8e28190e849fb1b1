#include "services/scanner/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "common/hash.h"
#include "services/scanner/exclusion.h"
#include "services/scanner/walk.h"

namespace qv {

Digest digest_bytes(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

bool digest_open_file(int fd, Digest& out, std::string& buffer) {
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

bool digest_file(const std::string& path, Digest& out, std::string& buffer) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && digest_open_file(fd, out, buffer);
  close(fd);
  return ok;
}

std::string tree_hash(std::vector<FileDigest>& files) {
  std::sort(files.begin(), files.end(), [](const FileDigest& a, const FileDigest& b) {
    return a.path != b.path ? a.path < b.path : a.digest < b.digest;
  });
  Sha256 sha;
  static const char nul = '\0';
  for (const auto& f : files) {
    sha.update(f.path);
    sha.update(std::string_view(&nul, 1));
    sha.update(std::string_view(reinterpret_cast<const char*>(f.digest.data()), f.digest.size()));
  }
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

  struct Slot {
    Digest digest{};
    bool ok = false;
  };
  std::vector<Slot> slots(files.size());
  if (threads == 0) threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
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
      slots[i].ok = digest_file(path, slots[i].digest, buffer);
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
