/*
 * Joins a book's front texts and chapter files into one Markdown text and saves it as
 * "full-book.md". merge_full_book drives the work: merge_book_text builds the text,
 * publish_project_copy puts a copy and a list entry in the project folder, and the reading path
 * then goes into "outline.json" before a knowledge rebuild is requested. An AppError while the
 * project copy is made does not stop the merge, while a failure on the book's own files reaches
 * the caller.
 */
#include "services/books/book_merge.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <iostream>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/text.h"
#include "services/books/book_files.h"
#include "services/books/book_records.h"
#include "services/books/book_texts.h"
#include "services/knowledge/rebuild_queue.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kShortIdLength = 8;

std::string text_member(const Json& record, const char* key, const char* fallback) {
  auto it = record.is_object() ? record.find(key) : record.end();
  return record.is_object() && it != record.end() && it->is_string() ? it->get<std::string>()
                                                                     : fallback;
}

// Fails as opening through a link would, so that the copy is given up.
void refuse_link(int dirfd, const std::string& name) {
  // A name that does not exist passes, as a first copy or a first list needs. The look-up
  // describes the link itself, so a link with a missing target is refused too.
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    throw AppError::io_errno(ELOOP);
  }
}

// Renames an unreadable list to "index.json.unreadable-{time}" (with a
// counter when that name is taken), so that its entries are not lost.
void move_aside(int dirfd, const std::string& name, SystemTime now) {
  const std::string base = name + ".unreadable-" + format_utc(now, "%Y%m%dT%H%M%SZ");
  std::string target = base;
  // RENAME_NOREPLACE makes a taken name fail with EEXIST, so a list set aside earlier is not
  // overwritten. The second list within one second gets "-2", the next "-3". Another error is
  // thrown, and the caller gives up before it can replace the list.
  for (int i = 2; ::renameat2(dirfd, name.c_str(), dirfd, target.c_str(), RENAME_NOREPLACE) != 0;
       ++i) {
    if (errno != EEXIST) throw AppError::io_errno(errno);
    target = base + "-" + std::to_string(i);
  }
}

// The entries of the project's "index.json": none when it is missing or not a
// file; a file that cannot be read as a JSON list is moved aside first.
Json read_project_index(int dirfd, SystemTime now) {
  const std::string name = "index.json";
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return Json::array();
  }
  try {
    std::string bytes = read_file_utf8_at(dirfd, name);
    Json index = parse_json_strict(json_file_body(bytes));
    // Valid JSON that is not a list falls through to move_aside, like text that does not parse.
    if (index.is_array()) return index;
  } catch (const AppError&) {
  } catch (const JsonParseError&) {
  }
  move_aside(dirfd, name, now);
  return Json::array();
}

// "{slug}_{date}.md", unless the list gives that name to another book: then
// the name also carries the first characters of this book's id.
std::string copy_name(const Json& index, const std::string& title, const std::string& book_id,
                      SystemTime now) {
  // "Hello, World!" gives "hello-world_{date}.md". A title without ASCII letters or digits gives
  // only "_{date}.md", so two such books merged on one UTC day want the same name.
  const std::string stem = slugify(title) + "_" + format_utc(now, "%Y%m%d");
  const std::string plain = stem + ".md";
  for (const Json& entry : index) {
    // An entry without a text id counts as another book's, unless this book's id is empty too.
    if (text_member(entry, "fileName", "") == plain && entry.is_object() &&
        text_member(entry, "id", "") != book_id) {
      // slugify keeps characters such as "/" out of the file name: the id "My_Book/42" becomes
      // "my-book42", cut to "my-book4". An id that leaves nothing uses its hash instead.
      std::string short_id = slugify(book_id).substr(0, kShortIdLength);
      if (short_id.empty()) short_id = sha256_hex(book_id).substr(0, kShortIdLength);
      return stem + "_" + short_id + ".md";
    }
  }
  return plain;
}

// Does nothing for a book without an existing project folder. Both the copy's name and the new
// entry depend on the list, so one lock covers reading it, choosing the name and rewriting it.
void publish_project_copy(const fs::path& book_dir, const std::string& merged, SystemTime now) {
  auto source = read_book_source_path(book_dir);
  std::error_code ec;
  if (!source || source->empty() || !fs::is_directory(*source, ec)) return;
  Json meta;
  try {
    meta = read_json_file(book_dir / "meta.json");
  } catch (const std::exception&) {
    // Without a readable "meta.json" the copy is still made, under the title "book" and an empty
    // id.
    meta = Json::object();
  }
  const std::string title = text_member(meta, "title", "book");
  const std::string book_id = text_member(meta, "id", "");

  UniqueFd folder;
  // Declared after `folder`, so it is released before that descriptor closes. It is optional
  // because it can be taken only once the folder is open, yet must outlast the try block.
  std::optional<FolderLock> lock;  // the list is read and rewritten under it
  Json index;
  std::string name;
  try {
    UniqueFd project = open_folder(*source);
    UniqueFd hidden = make_folder_at(project.get(), ".quorvelant");
    folder = make_folder_at(hidden.get(), "books");
    lock.emplace(folder.get());
    // Must come before read_project_index, which would take a link for a missing list and start an
    // empty one.
    refuse_link(folder.get(), "index.json");
    index = read_project_index(folder.get(), now);
    name = copy_name(index, title, book_id, now);
    refuse_link(folder.get(), name);
  } catch (const AppError& e) {
    std::cerr << "Failed to create .quorvelant/books in project: " << e.text() << "\n";
    return;
  }
  try {
    write_file_atomic_at(folder.get(), name, merged);
  } catch (const AppError&) {
  }

  // Drops each earlier entry of this book and appends the new one last: A, B, A becomes B, A when
  // A is merged. Entries that are not objects are kept. The entries are moved out, so `index` is
  // spent afterwards.
  Json kept = Json::array();
  for (Json& entry : index) {
    auto id = entry.is_object() ? entry.find("id") : entry.end();
    bool same_book = entry.is_object() && id != entry.end() && id->is_string() && *id == book_id;
    if (!same_book) kept.push_back(std::move(entry));
  }
  Json added = Json::object();
  added["fileName"] = name;
  added["id"] = book_id;
  added["sourceHash"] = text_member(meta, "sourceHash", "");
  added["title"] = title;
  added["updatedAt"] = to_rfc3339(now);
  kept.push_back(std::move(added));
  try {
    write_file_atomic_at(folder.get(), "index.json", to_pretty_json(kept));
  } catch (const AppError&) {
  }
}

// Runs `write`; a file-system failure names the file it was writing.
template <typename F>
void writing(const fs::path& file, F&& write) {
  try {
    write();
  } catch (const AppError& e) {
    if (e.kind() != AppError::Kind::Io) throw;
    throw AppError::io(file.string() + ": " + e.detail());
  }
}

// The heading line of a chapter in the merged text.
std::string merged_heading(std::string_view chapter_heading, const BookChapterEntry& chapter) {
  // Shared by the merge and merged_text_holds_chapters, so both spell a heading alike. Order 3 and
  // "Intro" with "第 {} 章" give "## 第 3 章 Intro".
  return "## " + fill_text(chapter_heading, {std::to_string(chapter.order)}) + " " + chapter.title;
}

}  // namespace

// Rebuilds each chapter's piece byte for byte as merge_book_text joins it, so a changed title,
// order, language or content gives false. Other text between the pieces is ignored, and an empty
// chapter list gives true.
bool merged_text_holds_chapters(const fs::path& book_dir, std::string_view merged,
                                const std::vector<BookChapterEntry>& chapters) {
  const std::string_view chapter_heading = book_texts(book_meta_language(book_dir)).chapter_heading;
  size_t at = 0;
  std::string part;
  for (const BookChapterEntry& chapter : chapters) {
    part.assign(kChapterBreak).append("\n\n").append(merged_heading(chapter_heading, chapter));
    part.append("\n\n").append(chapter.content);
    const size_t found = merged.find(part, at);
    if (found == std::string_view::npos) return false;
    // Searching on from the end of the last match demands the chapters in list order, without
    // overlap.
    at = found + part.size();
  }
  return true;
}

std::string merge_book_text(const fs::path& book_dir, const FrontMatterTexts& front,
                            size_t* chapter_count) {
  // This limit counts chapter texts only and stops reading early; the check at the end also counts
  // headings, breaks and front texts.
  std::vector<BookChapterEntry> chapters = read_book_chapters(book_dir, kMaxMergedBookBytes);
  if (chapter_count) *chapter_count = chapters.size();
  std::vector<std::string_view> parts;
  std::vector<std::string> headings;
  // `parts` holds views into these strings. Without the reserve, a growing vector would move them
  // and leave earlier views dangling.
  headings.reserve(chapters.size());
  // "第 {} 章" for a Chinese book and a book without a language.
  const std::string_view chapter_heading = book_texts(book_meta_language(book_dir)).chapter_heading;
  auto add_front = [&](const std::string& text, bool separated) {
    // A blank text adds no break either, so no two breaks end up side by side because of it.
    if (is_blank(text)) return;
    if (separated) parts.push_back(kChapterBreak);
    parts.push_back(trim_unicode(text));
  };
  add_front(front.preface, false);
  add_front(front.prerequisites_appendix, true);
  for (const BookChapterEntry& chapter : chapters) {
    headings.push_back(merged_heading(chapter_heading, chapter));
    parts.push_back(kChapterBreak);
    parts.push_back(headings.back());
    parts.push_back(chapter.content);
  }
  add_front(front.glossary_appendix, true);
  add_front(front.about_project, true);

  size_t size = 0;
  // Two bytes per part for the blank line; the last part needs none, so parts of 10, 20 and 30
  // bytes reserve 66 for a text of 64.
  for (std::string_view part : parts) size += part.size() + 2;
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += parts[i];
  }
  if (out.size() > kMaxMergedBookBytes) throw merged_book_too_large(out.size());
  return out;
}

MergedBook merge_full_book(const fs::path& book_dir, const FrontMatterTexts& front,
                           const std::vector<std::string>& reading_path, SystemTime now) {
  MergedBook merged;
  // The whole text is built before anything is written, so an unreadable chapter or an oversized
  // book leaves the former "full-book.md" as it was.
  const std::string text = merge_book_text(book_dir, front, &merged.chapter_count);
  merged.full_book_file = book_dir / "full-book.md";
  writing(merged.full_book_file, [&] { write_file_atomic(merged.full_book_file, text); });

  publish_project_copy(book_dir, text, now);

  {
    // The caller must not hold this book's lock already. The outline is read again under it, so
    // that only `readingPath` changes and another process's saved edits stay. A failure here comes
    // after "full-book.md" was written, and no rebuild is requested.
    BookLock lock(book_dir);
    const fs::path outline_file = book_dir / "outline.json";
    Json outline = read_record(outline_file);
    outline["readingPath"] = reading_path;
    writing(outline_file, [&] { write_record(outline_file, outline); });
  }

  request_knowledge_rebuild(book_dir);
  return merged;
}

}  // namespace qv
