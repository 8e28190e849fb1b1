// The content fingerprint of a project folder: one SHA-256 digest per file
// and one tree hash over them. The scan's `sourceHash` and the stored hash
// that change detection compares are both this tree hash, over the files of
// the scan's walk, so a book stored with one and a later scan agree exactly
// when no file's content, name or presence changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using Digest = std::array<uint8_t, 32>;

struct FileDigest {
  std::string path;  // relative text as results carry it (rel_text)
  Digest digest;
};

Digest digest_bytes(std::string_view bytes);

// Files longer than this are read by no part of a book (no view, slice or
// index opens them: kMaxOpenFileBytes), so nothing of them is read for a
// fingerprint either: their digest stands for their size alone (size_digest).
// A change of such a file that keeps its size changes no book.
inline constexpr uint64_t kDigestedMaxBytes = uint64_t{16} << 20;

// The digest of a file longer than kDigestedMaxBytes: of its size.
Digest size_digest(uint64_t size);

// Reads the open file `fd` to its end in pieces, hashing as it goes; `buffer`
// is scratch space reused between calls. A regular file longer than
// kDigestedMaxBytes is not read: its digest is size_digest. False on a read
// error.
bool digest_open_file(int fd, Digest& out, std::string& buffer);

// The tree hash: the files sorted by path text (byte order, then digest),
// and for each its path, one NUL byte and its 32 digest bytes. The NUL keeps
// names and contents apart (no path holds one), and the sort makes the hash
// independent of the order in which the file system lists folders. Sorts
// `files` in place; answers 64 lower-case hexadecimal digits.
std::string tree_hash(std::vector<FileDigest>& files);

// Puts `files` in the order tree_hash hashes them in.
void sort_for_tree_hash(std::vector<FileDigest>& files);

struct SourceTree {
  std::string hash;
  std::vector<FileDigest> files;  // sorted as tree_hash sorts them
};

// Walks `root` as the scan walks it (the default exclusions and the root's
// ".quorvelignore", the same file filter) and hashes every file it keeps
// that is a regular file and can be read, on up to `threads` threads (0: one
// per usable processor, at most 8). Files that cannot be read are left out, as the scan
// leaves them out. The caller checks that `root` is a folder.
SourceTree fingerprint_source_tree(const std::string& root, size_t threads = 0);

}  // namespace qv
