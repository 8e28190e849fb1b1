/*
 * Finds a source file of a project from a loosely written path and reads its text, whole or line
 * by line. resolve_source_file tries the path as written, then searches by file name, and hands
 * back an open descriptor for the later read to use. SourceLines settles the encoding in a first
 * pass and then reads the lines in pieces of 64 KiB, so a large file need not be held whole. The
 * remaining functions split, count and join lines, and map a file extension to a language id.
 */
#include "services/scanner/source_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/app_error.h"
#include "common/contained_folder.h"
#include "common/fs_io.h"
#include "common/text.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// Folds only A to Z. Bytes of other letters must match exactly, so "É" and "é" differ.
bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name searched for: the last component of the normalised path, or the
// whole text when there is none.
std::string wanted_name(const std::string& normalized) {
  std::string_view last;
  size_t start = 0;
  bool found = false;
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    std::string_view part(normalized.data() + start, end - start);
    if (!part.empty() && part != ".") {
      last = part;
      found = true;
    }
    // For the last component `end` is the text's size, so `start` becomes size + 1 and the loop
    // ends.
    start = end + 1;
  }
  // "src//a.rs/." gives "a.rs", as empty and "." components are skipped. For "a/.." the whole text
  // is returned, which no file name can equal because it holds a slash.
  if (!found || last == "..") return normalized;
  return std::string(last);
}

// True when the path would leave the project: absolute, with a ".."
// component, or cut short by a NUL where the system reads it.
bool leaves_root(const std::string& normalized) {
  if (!normalized.empty() && normalized.front() == '/') return true;
  if (normalized.find('\0') != std::string::npos) return true;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t end = normalized.find('/', start);
    if (end == std::string::npos) end = normalized.size();
    // Only a whole component counts: "a..b" stays inside, while "a/../b" is refused even though it
    // would lead back into the project.
    if (std::string_view(normalized.data() + start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}


}  // namespace

// Backslashes are turned before the leading "./" is cut, so ".\src\a.rs" becomes "./src/a.rs" and
// then "src/a.rs". Repeated prefixes go too: "././a" gives "a". A "./" further inside the path
// stays.
std::string normalize_source_path(std::string_view rel) {
  std::string s(trim_unicode(rel));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  // `start` moves two characters only after both have matched, so it cannot pass the end of the
  // text, where compare would throw.
  size_t start = 0;
  while (s.compare(start, 2, "./") == 0) start += 2;
  return s.substr(start);
}

namespace {

// Visits every file below the open folder `fd` in the search's order (depth
// first, listing order, "target", ".git" and "node_modules" and links to
// folders not entered) with its path relative to the walk's start ("a/b.rs")
// and its name. Each folder is opened from its parent's descriptor without
// following links; one that cannot be opened or listed is passed over.
template <class Visit>
void visit_files_in(int fd, const std::string& prefix, Visit& visit) {
  // fdopendir takes over the descriptor only when it succeeds. On failure it still belongs to this
  // function, which has to close it.
  std::unique_ptr<DIR, DirCloser> d(fdopendir(fd));
  if (!d) {
    close(fd);
    return;
  }
  for (;;) {
    errno = 0;
    dirent* e = readdir(d.get());
    if (!e) break;
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems leave the type out of the listing, so the status is asked for. Links are
    // not followed here either, so a link to a folder is reported by its name like a file and not
    // entered.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    }
    std::string rel = prefix + std::string(name);
    if (is_dir) {
      if (name == "target" || name == ".git" || name == "node_modules") continue;
      // With O_NOFOLLOW an entry replaced by a link after it was listed fails to open, instead of
      // leading the walk out of the folder. The parent's descriptor stays open during the
      // recursion, so one descriptor is held per level of depth.
      int sub = openat(dirfd(d.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) visit_files_in(sub, rel + '/', visit);
      continue;
    }
    if (is_valid_utf8(name)) visit(std::move(rel), name);
  }
}

// The walk from the folder `dir`; throws "Failed to read directory {}: {}"
// when `dir` itself cannot be opened.
template <class Visit>
void visit_files(const fs::path& dir, Visit&& visit) {
  // O_NOFOLLOW is absent here, unlike for the folders below: the start folder may itself be
  // reached through a link.
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    throw AppError::message("Failed to read directory " + dir.string() + ": " +
                            os_error_description(errno));
  }
  visit_files_in(fd, std::string(), visit);
}

// The files below `root` named `wanted` (ASCII case ignored), relative paths.
std::vector<std::string> search_by_name(const fs::path& root, std::string_view wanted) {
  std::vector<std::string> out;
  visit_files(root, [&](std::string rel, std::string_view name) {
    if (ascii_equal_ignore_case(name, wanted)) out.push_back(std::move(rel));
  });
  return out;
}

}  // namespace

// Adds to what `out` already holds, and throws when `dir` itself cannot be opened.
void find_files_by_name(const fs::path& dir, std::string_view wanted, std::vector<fs::path>& out) {
  for (const std::string& rel : search_by_name(dir, wanted)) out.push_back(dir / rel);
}

// The first call walks the whole tree and groups the paths by lower-cased file name; later calls
// only look up. The index therefore shows the tree as it was at the first call. The returned
// reference points into the index or to a shared empty list, so it must not outlive the index. No
// lock is taken.
const std::vector<std::string>& ProjectNameIndex::find(std::string_view wanted) {
  if (!built_) {
    // Set before the walk, so a walk that fails is not repeated: its error is kept and thrown
    // again by each later call.
    built_ = true;
    try {
      visit_files(root_, [&](std::string rel, std::string_view name) {
        by_name_[ascii_lower(name)].push_back(std::move(rel));
      });
    } catch (const AppError& e) {
      error_ = e;
      by_name_.clear();
    }
  }
  if (error_) throw *error_;
  static const std::vector<std::string> kNone;
  auto it = by_name_.find(ascii_lower(wanted));
  return it == by_name_.end() ? kNone : it->second;
}

// Only candidates that can be opened count. None of them throws "File not found", a single one is
// returned, and several are an error that lists them all. For example, "lib/a.rs" that does not
// exist, in a project with src/a.rs and test/a.rs, ends in the ambiguity error and not in a guess.
ResolvedSourceFile resolve_source_file(const fs::path& root, std::string_view rel,
                                       ProjectNameIndex* index) {
  auto not_found = [&] { return AppError::message("File not found: " + echoed(rel)); };
  std::string normalized = normalize_source_path(rel);
  // A path that would leave the project is never taken as written; like any
  // other path that names no file, it is looked for by its file name inside.
  const bool escapes = leaves_root(normalized);

  std::optional<ContainedFolder> folder;
  try {
    folder.emplace(root);
  } catch (const AppError&) {
    // Nothing can be opened; the search below reports why.
  }
  auto open = [&](const std::string& path) {
    return folder ? folder->open_regular(path) : UniqueFd();
  };

  if (!escapes) {
    if (UniqueFd fd = open(normalized)) return {root / normalized, normalized, std::move(fd)};
  }

  // The index's list is copied here, not referred to: the loop below moves the paths out of
  // `found`, which would otherwise empty the index's own entries.
  std::vector<std::string> found =
      index ? index->find(wanted_name(normalized)) : search_by_name(root, wanted_name(normalized));
  std::vector<ResolvedSourceFile> matches;
  for (std::string& path : found) {
    // The members in braces are evaluated from left to right, so `root / path` is built before
    // `path` is moved from.
    if (UniqueFd fd = open(path)) matches.push_back({root / path, std::move(path), std::move(fd)});
  }
  if (matches.empty()) throw not_found();
  if (matches.size() == 1) return std::move(matches[0]);
  std::string list;
  for (const auto& m : matches) {
    if (!list.empty()) list += ", ";
    list += m.absolute.string();
  }
  throw AppError::message("Ambiguous file path: " + echoed(rel) + " (matches: " + list + ")");
}

std::string read_text_file(const fs::path& path) {
  return decode_text_bytes(read_file_bytes(path));
}

// Reads through the descriptor opened when the path was resolved, so a file renamed over that path
// since then does not change what is read.
std::string read_source_text(const ResolvedSourceFile& file) {
  return decode_text_bytes(read_open_file(file.fd.get(), file.relative, kMaxOpenFileBytes));
}

// This first pass keeps no content, only the encoding; the lines are read again from `offset_`.
// pread takes its own offset, so the descriptor's position neither matters nor moves.
SourceLines::SourceLines(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  struct stat st {};
  if (fstat(fd_, &st) != 0) throw AppError::io_errno(errno);
  size_ = static_cast<uint64_t>(st.st_size);
  // The encoding, from the whole file or from as much of its start as a
  // whole-file read would take.
  TextEncodingSniffer sniffer;
  std::string chunk(1 << 16, '\0');
  uint64_t seen = 0;
  bool complete = false;
  while (!complete) {
    // Up to the limit, each read is cut to what is left of it. At the limit one byte is asked for:
    // reading none means the file ends exactly there and `complete` becomes true, while a byte
    // read ends the loop without being fed to the sniffer.
    const uint64_t want = seen < kMaxOpenFileBytes
                              ? std::min<uint64_t>(chunk.size(), kMaxOpenFileBytes - seen)
                              : 1;  // only whether anything follows
    ssize_t n = pread(fd_, chunk.data(), want, static_cast<off_t>(seen));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    if (n == 0) {
      complete = true;
    } else if (seen >= kMaxOpenFileBytes) {
      break;
    } else {
      sniffer.feed(std::string_view(chunk.data(), static_cast<size_t>(n)));
      seen += static_cast<uint64_t>(n);
    }
  }
  encoding_ = sniffer.result(complete);
  offset_ = encoding_.skip;
}

// Drops the consumed bytes and appends up to 64 KiB after the unread ones. The unread part moves
// to the front, so positions in `buffer_` taken before a call no longer hold. Once a read gives
// nothing, `end_` stays set and later calls return false without reading, even if the file has
// grown.
bool SourceLines::fill() {
  if (end_) return false;
  buffer_.erase(0, pos_);
  pos_ = 0;
  const size_t used = buffer_.size();
  buffer_.resize(used + (1 << 16));
  ssize_t n;
  do {
    n = pread(fd_, buffer_.data() + used, 1 << 16, static_cast<off_t>(offset_));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Takes the added space off again, so the buffer holds only real unread bytes when the error
    // leaves.
    buffer_.resize(used);
    throw AppError::io_errno(errno);
  }
  buffer_.resize(used + static_cast<size_t>(n));
  offset_ += static_cast<uint64_t>(n);
  if (n == 0) end_ = true;
  return n > 0;
}

// May read from the file, and so may throw. When it returns false at least one unread byte is
// buffered, which is enough for next() to give a line.
bool SourceLines::at_end() {
  while (pos_ >= buffer_.size()) {
    if (!fill()) return true;
  }
  return false;
}

// Gives the next line without its line feed, or false when nothing is left. With a null `line` the
// line is only passed over: its bytes are measured but neither kept nor decoded. Decoding waits
// until the whole line is gathered, so a character cut in two by a buffer's end is joined first.
bool SourceLines::next(std::string* line) {
  using Kind = TextEncoding::Kind;
  const bool utf16 = encoding_.kind == Kind::Utf16Le || encoding_.kind == Kind::Utf16Be;
  const size_t unit = utf16 ? 2 : 1;
  std::string bytes;      // the line's bytes, when it is kept
  uint64_t length = 0;    // the line's length in bytes
  auto take = [&](size_t from, size_t to) {
    length += to - from;
    if (!line) return;
    // The limit holds for the bytes of one kept line, not for the file, and is tested before the
    // append.
    if (bytes.size() + (to - from) > kMaxOpenFileBytes) throw file_too_large(name_, size_);
    bytes.append(buffer_, from, to - from);
  };
  for (;;) {
    // The line feed: one byte, or one aligned unit of UTF-16.
    size_t feed = std::string::npos;
    if (!utf16) {
      const void* hit = memchr(buffer_.data() + pos_, '\n', buffer_.size() - pos_);
      if (hit) feed = static_cast<size_t>(static_cast<const char*>(hit) - buffer_.data());
    } else {
      const bool big = encoding_.kind == Kind::Utf16Be;
      // Both bytes of a unit are compared, because 0A alone proves nothing: U+010A is stored as 0A
      // 01 in little-endian order. `pos_` has moved by whole units, so the steps of two stay
      // aligned, and an odd last byte is left for the next read.
      for (size_t k = pos_; k + 1 < buffer_.size(); k += 2) {
        if (buffer_[k + (big ? 1 : 0)] == '\n' && buffer_[k + (big ? 0 : 1)] == '\0') {
          feed = k;
          break;
        }
      }
    }
    if (feed != std::string::npos) {
      take(pos_, feed);
      pos_ = feed + unit;
      if (line) {
        *line = decode_line_bytes(bytes, encoding_.kind);
        // Taken off after decoding, when it is a single byte whatever the file's encoding. Only
        // one goes: "a\r\r\n" gives "a\r".
        if (!line->empty() && line->back() == '\r') line->pop_back();
      }
      return true;
    }
    // No line feed yet: keep what is whole (an odd byte of UTF-16 waits).
    const size_t whole = pos_ + (buffer_.size() - pos_) / unit * unit;
    take(pos_, whole);
    pos_ = whole;
    if (!fill()) {
      // No partner can follow an odd byte at the end of the file, so it joins the last line as it
      // is.
      take(pos_, buffer_.size());
      pos_ = buffer_.size();
      // The piece after the last line feed is a line when it is not empty.
      if (length == 0) return false;
      // A '\r' at the very end is kept, as in split_lines: it is dropped only in front of a line
      // feed.
      if (line) *line = decode_line_bytes(bytes, encoding_.kind);
      return true;
    }
  }
}

// A line feed ends a line and does not start another: "a\r\nb\n" gives "a" and "b", "\n" gives one
// empty line, and an empty text gives none.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    size_t end = nl;
    // The `end > start` test keeps an empty first line from looking at a byte before the text.
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

// The number of lines split_lines would give, without building them: "a\nb" has one line feed and
// an open last line, so 2, and "a\nb\n" also gives 2.
size_t count_split_lines(std::string_view text) {
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// Puts line feeds only between lines, so it does not undo split_lines exactly: "a\r\nb\n" split
// and joined again is "a\nb".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Goes by the extension alone and never looks at the content, so a C++ header named ".h" gives
// "c". A path without an extension, or with one not in the table, gives "text".
std::string source_language_id(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kIds[] = {{"c", "c"},
                                                                           {"h", "c"},
                                                                           {"m", "objective-c"},
                                                                           {"mm", "objective-cpp"},
                                                                           {"cc", "cpp"},
                                                                           {"cu", "cpp"},
                                                                           {"hh", "cpp"},
                                                                           {"cpp", "cpp"},
                                                                           {"cxx", "cpp"},
                                                                           {"hpp", "cpp"},
                                                                           {"hxx", "cpp"},
                                                                           {"rs", "rust"},
                                                                           {"py", "python"},
                                                                           {"go", "go"},
                                                                           {"ts", "typescript"},
                                                                           {"tsx", "typescript"},
                                                                           {"js", "javascript"},
                                                                           {"jsx", "javascript"},
                                                                           {"mjs", "javascript"},
                                                                           {"cjs", "javascript"},
                                                                           {"cs", "csharp"},
                                                                           {"csx", "csharp"},
                                                                           {"kt", "kotlin"},
                                                                           {"kts", "kotlin"},
                                                                           {"rb", "ruby"},
                                                                           {"sc", "scala"},
                                                                           {"scala", "scala"},
                                                                           {"md", "markdown"},
                                                                           {"vue", "vue"},
                                                                           {"php", "php"},
                                                                           {"lua", "lua"},
                                                                           {"zig", "zig"},
                                                                           {"java", "java"},
                                                                           {"dart", "dart"},
                                                                           {"json", "json"},
                                                                           {"swift", "swift"},
                                                                           {"svelte", "svelte"}};
  auto ext = file_extension_lower(path);
  if (ext) {
    for (const auto& [e, id] : kIds) {
      if (e == *ext) return std::string(id);
    }
  }
  return "text";
}

}  // namespace qv
