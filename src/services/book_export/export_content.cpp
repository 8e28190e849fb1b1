/*
 * Reads an export request, works out a book's title, language and sections, and gives finished
 * export files a free name. resolve_export_content takes the sections from the request if there is
 * one, otherwise from the merged book or, when that does not match the chapters, from the chapters
 * themselves. Bytes are saved by write_new_export_file, files already written by
 * publish_export_file or move_export_file; all three name the file through take_free_name, which
 * never replaces an entry. Diagrams pass through build_asset_map, which leaves out those it cannot
 * use.
 */
#include "services/book_export/export_content.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json_record.h"
#include "common/text.h"
#include "services/book_export/safe_html.h"
#include "services/books/book_files.h"
#include "services/books/book_merge.h"
#include "services/storage/data_dir.h"
#include "services/storage/export_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using sv = std::string_view;

constexpr const char* kNoContent = "没有可导出的章节内容。";

// ------------------------------------------------------------- the records

const Json& field(const Json& obj, const char* name) {
  // A null value counts as present here and is left to the caller's type check. The reference
  // points into `obj`, which must outlive it.
  auto it = obj.find(name);
  if (it == obj.end()) throw RecordError{std::string("missing field `") + name + "`"};
  return *it;
}

const Json& object(const Json& v, const char* record) {
  if (!v.is_object()) throw record_type_error(v, record);
  return v;
}

std::string text_field(const Json& obj, const char* name) {
  const Json& v = field(obj, name);
  if (!v.is_string()) throw record_type_error(v, "a string");
  return v.get<std::string>();
}

// A text that may be left out; present, it must be a string.
std::optional<std::string> optional_text_field(const Json& obj, const char* name) {
  auto it = obj.find(name);
  // An explicit null means the same as a missing field.
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw record_type_error(*it, "a string");
  return it->get<std::string>();
}

const Json& list_field(const Json& obj, const char* name) {
  const Json& v = field(obj, name);
  if (!v.is_array()) throw record_type_error(v, "a sequence");
  return v;
}

// ------------------------------------------------------------- meta.json

std::optional<std::string> meta_text(const fs::path& book_dir, const char* key) {
  // An unreadable file, a root that is not an object, a missing key and a value that is not a
  // string all end as nullopt, so that a damaged meta.json leads to default values instead of
  // stopping the export.
  try {
    Json meta = read_json_file(book_dir / "meta.json");
    auto it = meta.is_object() ? meta.find(key) : meta.end();
    if (meta.is_object() && it != meta.end() && it->is_string()) return it->get<std::string>();
  } catch (const AppError&) {
  }
  return std::nullopt;
}

// ------------------------------------------------------------- sections

// The title a heading line gives: "# x" and "## x" do, "### x" and "#x" do
// not.
std::optional<std::string> heading_title(sv line) {
  // Trimming first lets an indented heading count. It also strips a bare "# " down to "#", which
  // then is no heading, so an empty title cannot come from one.
  line = trim_unicode(line);
  size_t skip = 0;
  if (line.starts_with("# ")) {
    skip = 2;
  } else if (line.starts_with("## ")) {
    skip = 3;
  } else {
    return std::nullopt;
  }
  return std::string(trim_unicode(line.substr(skip)));
}

std::optional<std::string> first_heading(sv piece) {
  size_t start = 0;
  // A piece that ends in a newline brings start up to its size, still a valid position for substr;
  // the last line is then empty and the loop breaks.
  while (start <= piece.size()) {
    size_t end = piece.find('\n', start);
    sv line = piece.substr(start, end == sv::npos ? sv::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto title = heading_title(line)) return title;
    if (end == sv::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Digits and one hyphen, fit for a file name; with the same stem, later exports sort after earlier
// ones.
std::string utc_stamp(SystemTime now) {
  return format_utc(now, "%Y%m%d-%H%M%S");
}

// An id becomes part of names and attributes in the EPUB, so slashes, dots, quotes and spaces are
// refused. The ranges are spelled out to keep the test independent of the locale.
bool is_diagram_id(sv id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Answers 0 to 63, or -1 for a character outside the alphabet. "=" gives -1 too, which is how
// decode_base64_strict refuses padding in the wrong place.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Both lists must be present but may be empty; title and language may be left out. The first field
// that does not fit throws, so no half-read input is returned. An empty list of sections is
// refused later, by resolve_export_content.
BookExportInput read_book_export_input(const Json& value) {
  const Json& obj = object(value, "struct BookExportInput");
  BookExportInput input;
  for (const Json& item : list_field(obj, "sections")) {
    const Json& s = object(item, "struct BookExportSection");
    input.sections.push_back({text_field(s, "title"), text_field(s, "markdown")});
  }
  for (const Json& item : list_field(obj, "mermaidAssets")) {
    const Json& a = object(item, "struct MermaidExportAsset");
    input.mermaid_assets.push_back({text_field(a, "id"), text_field(a, "pngBase64")});
  }
  input.title = optional_text_field(obj, "title");
  input.language = optional_text_field(obj, "language");
  return input;
}

// The request's folder wins when it is valid UTF-8 and not blank, and is passed on untrimmed; then
// comes the stored one. Without either, resolve_export_directory picks the default.
std::optional<std::string> choose_export_directory(HostContext& host,
                                                   const std::optional<std::string>& custom) {
  if (custom && is_valid_utf8(*custom) && !trim_unicode(*custom).empty()) return custom;
  if (auto stored = read_export_directory(host)) return stored->string();
  return std::nullopt;
}

// "book" stands in for a missing title only; an empty string in meta.json is returned as it is.
std::string book_export_title(const fs::path& book_dir) {
  return meta_text(book_dir, "title").value_or("book");
}

std::string book_export_language(const fs::path& book_dir) {
  auto language = meta_text(book_dir, "bookLanguage");
  if (language && is_language_tag(*language)) return *language;
  return "zh-CN";
}

// A blank piece is dropped and takes no number. For the pieces "# A", blank and "text" there are
// two sections: "A", and one with the fallback title numbered 2. The heading stays in the
// section's markdown as well.
std::vector<BookExportSection> split_export_sections(std::string_view merged,
                                                     std::string_view language) {
  std::vector<BookExportSection> sections;
  size_t start = 0;
  while (start <= merged.size()) {
    size_t end = merged.find(kChapterBreak, start);
    sv piece = trim_unicode(merged.substr(start, end == sv::npos ? sv::npos : end - start));
    if (!piece.empty()) {
      std::string title = first_heading(piece).value_or(
          fill_text(book_texts(language).section_title, {std::to_string(sections.size() + 1)}));
      sections.push_back({std::move(title), std::string(piece)});
    }
    if (end == sv::npos) break;
    start = end + kChapterBreak.size();
  }
  return sections;
}

ExportContent resolve_export_content(const fs::path& book_dir,
                                     const std::optional<BookExportInput>& input) {
  ExportContent content;
  content.title = book_export_title(book_dir);
  content.language = book_export_language(book_dir);
  if (input) {
    // The reader's own title and language, for a book whose folder has none (the built-in sample).
    if (input->title) content.title = *input->title;
    // An invalid tag in the request leaves the book's language in force.
    if (input->language && is_language_tag(*input->language)) content.language = *input->language;
    // A request without sections is refused, not filled up from the book's folder.
    if (input->sections.empty()) throw AppError::message(kNoContent);
    content.sections = input->sections;
    return content;
  }
  // The merged book is what is exported only while it holds the chapters as
  // they are: one merged before a chapter changed, or kept when the merge of
  // a book grown past its bound was refused, would export another book.
  const std::vector<BookChapterEntry> chapters = read_book_chapters(book_dir, kMaxMergedBookBytes);
  const fs::path merged = book_dir / "full-book.md";
  std::error_code ec;
  std::optional<std::string> merged_text;
  // symlink_status does not follow links, so a symbolic link under this name is passed over and
  // the chapters are used. A missing file is no error either.
  if (fs::is_regular_file(fs::symlink_status(merged, ec))) merged_text = read_merged_book(merged);
  if (merged_text && merged_text_holds_chapters(book_dir, *merged_text, chapters)) {
    content.sections = split_export_sections(*merged_text, content.language);
  } else {
    std::string joined;
    for (const BookChapterEntry& chapter : chapters) {
      // The break goes between chapters only. It is the one split_export_sections cuts at, and the
      // "## " line after it becomes the section's title.
      if (!joined.empty()) joined.append("\n\n").append(kChapterBreak).append("\n\n");
      joined +=
          "## " +
          fill_text(book_texts(content.language).chapter_heading, {std::to_string(chapter.order)}) +
          " " + chapter.title + "\n\n" + chapter.content;
    }
    content.sections = split_export_sections(joined, content.language);
  }
  if (content.sections.empty()) throw AppError::message(kNoContent);
  return content;
}

// Each other character turns into one underscore, then the outer ones are trimmed: "C++ Basics"
// becomes "C___Basics". A title with nothing to keep, such as one wholly in Chinese, becomes
// "book".
std::string sanitize_export_file_name(std::string_view title) {
  std::string stem;
  size_t i = 0;
  while (i < title.size()) {
    char c = title[i];
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) {
      stem += c;
      ++i;
    } else {
      stem += '_';
      // Steps over the whole character, so one of three bytes gives one underscore, not three.
      next_code_point(title, i);
    }
  }
  size_t first = stem.find_first_not_of('_');
  if (first == std::string::npos) return "book";
  size_t last = stem.find_last_not_of('_');
  stem = stem.substr(first, last - first + 1);
  // Only ASCII is left by now, so the cut splits no character.
  if (stem.size() > 48) stem.resize(48);
  return stem;
}

// The extension comes without its dot: "My Book" and "epub" give "My_Book-", the stamp and
// ".epub".
std::string export_file_name(std::string_view title, std::string_view extension, SystemTime now) {
  return sanitize_export_file_name(title) + "-" + utc_stamp(now) + "." + std::string(extension);
}

// Makes sure of the folder but does not create the file; the name in the returned path may still
// get a number when the file is saved.
fs::path resolve_export_directory(const fs::path& book_dir, const std::string& file_name,
                                  const std::optional<std::string>& folder) {
  fs::path dir;
  if (folder) {
    dir = fs::path(*folder);
    std::error_code ec;
    fs::file_status st = fs::status(dir, ec);
    // A failed status also leads to an attempt to create the folder, whose error then tells the
    // reason.
    if (ec || st.type() == fs::file_type::not_found) {
      std::error_code create_ec;
      fs::create_directories(dir, create_ec);
      if (create_ec) throw AppError::io(create_ec);
    }
    ec.clear();
    // A path that exists as a plain file skips the creation above and is caught here. A link to a
    // folder is accepted, since status follows it.
    if (!fs::is_directory(fs::status(dir, ec)) || ec) {
      throw AppError::message("导出目录无效：" + echoed(*folder));
    }
  } else {
    try {
      dir = default_exports_dir();
    } catch (const AppError&) {
      // When the default folder cannot be had, the export goes beside the book.
      dir = book_dir / "exports";
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (ec) throw AppError::io(ec);
    }
  }
  return dir / file_name;
}

namespace {

// "{stem}{.ext}" for the first candidate, "{stem}-{n}{.ext}" after it.
std::string export_candidate(const fs::path& wanted, int n) {
  // For "book.epub" the names tried are "book.epub", "book-2.epub", "book-3.epub" and so on.
  if (n == 1) return wanted.filename().string();
  return wanted.stem().string() + "-" + std::to_string(n) + wanted.extension().string();
}

// Bounds the search; once all these names are taken, take_free_name fails with EEXIST.
constexpr int kMaxExportCandidates = 10000;

// Gives the whole file that `link` makes an entry of the folder `dirfd` the
// first free export name for `wanted`, never replacing an entry. `link`
// answers 0, or -1 with errno (EEXIST when the name is taken).
template <class Link>
fs::path take_free_name(int dirfd, const fs::path& wanted, Link link) {
  // The name is claimed by trying it, not by looking first, so two exports running at once cannot
  // both get it. The returned path is built from the parent of `wanted`, so `dirfd` must be that
  // same folder, and `link` must leave errno as its failing call set it.
  for (int n = 1; n <= kMaxExportCandidates; ++n) {
    const std::string name = export_candidate(wanted, n);
    int rc;
    do {
      rc = link(dirfd, name);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return wanted.parent_path() / name;
    if (errno != EEXIST) throw AppError::io_errno(errno);
  }
  throw AppError::io_errno(EEXIST);
}

// Moves the entry `from` of `from_dir` to `to` of `to_dir` unless `to` is
// taken (EXDEV across file systems).
int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean that the flag or the call is not supported. Others, EEXIST and EXDEV
  // among them, go back to the caller. The linkat of the fallback also fails on a taken name, so
  // neither way replaces a file.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without that rename: a second link, then the first goes.
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return -1;
  ::unlinkat(from_dir, from.c_str(), 0);
  // The result of unlinkat is not looked at: the file has its new name by then, and at worst the
  // old one remains as a second link.
  return 0;
}

// write may take only part of the bytes, so the rest is offered again until none is left.
void write_fd_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw AppError::io_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Called before the file gets its export name, so the name appears only after the bytes were
// flushed. fchmod sets the mode regardless of the umask.
void finish_export_bytes(int fd) {
  // Readable like any other document the user saves.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) throw AppError::io_errno(errno);
}

}  // namespace

// When set, it is called after the bytes are flushed and just before the file is named.
void (*export_step_probe)(ExportStep) = nullptr;

// Prefers an unnamed file that is linked into the folder once complete. Where that is not
// possible, it writes a hidden partial file and renames it.
fs::path write_new_export_file(const fs::path& wanted, std::string_view bytes) {
  const fs::path folder_path = wanted.parent_path().empty() ? fs::path(".") : wanted.parent_path();
  UniqueFd folder = open_folder(folder_path);
  int raw;
  do {
    // O_EXCL must stay out of these flags: with it the unnamed file could never be linked to a
    // name. The mode is 0600 until finish_export_bytes opens it up.
    raw = ::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw >= 0) {
    // Unnamed until whole: nothing of it is left if the process dies.
    UniqueFd file(raw);
    write_fd_all(file.get(), bytes);
    finish_export_bytes(file.get());
    if (export_step_probe) export_step_probe(ExportStep::NamingFile);
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    struct stat st {};
    // Tests that /proc is there before relying on it for the link.
    if (::lstat(self.c_str(), &st) == 0) {
      return take_free_name(folder.get(), wanted, [&](int dirfd, const std::string& name) {
        // AT_SYMLINK_FOLLOW makes the link lead to the open file and not to the /proc entry. The
        // descriptor has to stay open until then, as closing it would discard the unnamed file.
        return ::linkat(AT_FDCWD, self.c_str(), dirfd, name.c_str(), AT_SYMLINK_FOLLOW);
      });
    }
    // Without /proc the unnamed file cannot be named: written again as below.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // The errors let through above mean that the file system or kernel has no unnamed files; with
    // others, such as a denied permission, the second way is not tried.
    throw AppError::io_errno(errno);
  }
  const fs::path partial = create_export_partial(wanted);
  try {
    UniqueFd file = open_path(partial, O_WRONLY | O_TRUNC | O_NOFOLLOW);
    write_fd_all(file.get(), bytes);
    finish_export_bytes(file.get());
    if (export_step_probe) export_step_probe(ExportStep::NamingFile);
    return publish_export_file(partial, wanted);
  } catch (const AppError&) {
    // Uses its own error code, so a failed removal does not hide the error being rethrown.
    std::error_code ec;
    fs::remove(partial, ec);
    throw;
  }
}

// The file lies in the folder of `wanted`, so the later rename stays within one file system.
// mkostemp creates it with mode 0600 and replaces the six X in `pattern` itself, which is why that
// string is returned as the path.
fs::path create_export_partial(const fs::path& wanted) {
  std::string pattern =
      (wanted.parent_path() / ("." + wanted.filename().string() + ".part-XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw AppError::io_errno(errno);
  ::close(fd);
  return pattern;
}

// `written` must lie in the folder of `wanted`: the rename happens in the first, the returned path
// is built from the second. On failure the written file is removed, an empty one included.
fs::path publish_export_file(const fs::path& written, const fs::path& wanted) {
  std::error_code ec;
  auto size = fs::file_size(written, ec);
  if (ec || size == 0) {
    fs::remove(written, ec);
    throw AppError::message("导出文件为空：" + path_text(wanted));
  }
  try {
    UniqueFd folder =
        open_folder(written.parent_path().empty() ? fs::path(".") : written.parent_path());
    const std::string from = written.filename().string();
    // Readable like any other document the user saves.
    ::fchmodat(folder.get(), from.c_str(), 0644, 0);
    return take_free_name(folder.get(), wanted, [&](int dirfd, const std::string& name) {
      return rename_no_replace(dirfd, from, dirfd, name);
    });
  } catch (const AppError&) {
    fs::remove(written, ec);
    throw;
  }
}

// Unlike publish_export_file, this takes a file from another folder and does not remove it on
// failure. After a copy to another file system the staged file also remains.
fs::path move_export_file(const fs::path& staged, const fs::path& wanted) {
  UniqueFd from_dir =
      open_folder(staged.parent_path().empty() ? fs::path(".") : staged.parent_path());
  const std::string from = staged.filename().string();
  // The open descriptor ties the checks, the flush and a possible copy to one file, even if its
  // name changes hands. O_NOFOLLOW refuses a symbolic link.
  UniqueFd file(::openat(from_dir.get(), from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    throw AppError::message("导出文件为空：" + path_text(wanted));
  }
  finish_export_bytes(file.get());
  if (export_step_probe) export_step_probe(ExportStep::NamingFile);
  UniqueFd to_dir =
      open_folder(wanted.parent_path().empty() ? fs::path(".") : wanted.parent_path());
  bool other_file_system = false;
  try {
    return take_free_name(to_dir.get(), wanted, [&](int dirfd, const std::string& name) {
      int rc = rename_no_replace(from_dir.get(), from, dirfd, name);
      // Noted here because the exception from take_free_name is not examined for its errno; only
      // this case goes on to the copy below.
      if (rc != 0 && errno == EXDEV) other_file_system = true;
      return rc;
    });
  } catch (const AppError&) {
    if (!other_file_system) throw;
  }
  // On another file system the bytes are copied, into a file named once whole.
  return write_new_export_file(wanted, read_open_file(file.get(), from));
}

// Accepts only the canonical form. "TQ==" decodes to "M": Q is 16, whose low four bits are zero.
// "TR==" would give the same byte, but R is 17 and leaves a bit over, so it is refused.
std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  // Counts at most two. In "====" the other two stay in the body and are refused there, as is the
  // "=" of "ab=c".
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  sv body = text.substr(0, text.size() - padding);
  for (char c : body) {
    if (base64_value(c) < 0) return std::nullopt;
  }
  // The bits that padding leaves over must be zero.
  if (padding > 0) {
    // With padding the text has at least four characters, so the body has at least two and back()
    // is valid.
    int last = base64_value(body.back());
    if ((padding == 1 && (last & 0x3)) || (padding == 2 && (last & 0xF))) return std::nullopt;
  }
  // EVP_DecodeBlock writes three bytes for each four characters and counts padding as zero bytes,
  // so the buffer starts at full size and is cut by the padding afterwards.
  std::string out(text.size() / 4 * 3, '\0');
  if (!text.empty()) {
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
  }
  out.resize(out.size() - padding);
  return out;
}

bool is_decodable_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Decoded as grey, one byte a pixel: what it takes to know every row is
  // there, at the least memory.
  image.format = PNG_FORMAT_GRAY;
  // Checked before the buffer is allocated, as a small file can declare a huge picture. The
  // product is taken in 64 bits: 70000 by 70000 is 4,900,000,000, more than 32 bits hold.
  if (image.width == 0 || image.height == 0 ||
      uint64_t{image.width} * image.height > kMaxDiagramPixels) {
    png_image_free(&image);
    return false;
  }
  // PNG_IMAGE_SIZE depends on the format, which therefore has to be set first.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  const bool whole = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return whole;
}

// Holds PNG bytes when `decode` is set, otherwise the base64 text as received, unchecked. A
// diagram that fails a check is skipped, so it does not stop the export. For a repeated id the
// last usable one wins.
MermaidAssetMap build_asset_map(const std::optional<BookExportInput>& input, bool decode) {
  MermaidAssetMap assets;
  if (!input) return assets;
  for (const MermaidExportAsset& asset : input->mermaid_assets) {
    if (!is_diagram_id(asset.id)) continue;
    if (!decode) {
      assets[asset.id] = asset.png_base64;
    } else if (auto bytes = decode_base64_strict(asset.png_base64)) {
      // Stored as image/png: anything else would make the file invalid.
      if (is_decodable_png(*bytes)) assets[asset.id] = std::move(*bytes);
    }
  }
  return assets;
}

nlohmann::ordered_json export_result_json(const fs::path& path, std::string_view format) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["exportPath"] = path_text(path);
  reply["format"] = format;
  return reply;
}

}  // namespace qv
