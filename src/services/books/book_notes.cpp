/*
 * Keeps a book's notes as one JSON array on disk and turns a list of them into file text, reply
 * objects or a Markdown export. Saving and deleting both hold the book's lock while they load the
 * list through read_book_notes, change it in memory and pass it to write_book_notes. Those two
 * take no lock themselves, so a caller that reads, changes and writes must hold it across both.
 * The rendering functions work on the list they are given and open no file.
 */
#include "services/books/book_notes.h"

#include "services/books/book_texts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <utility>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/text.h"
#include "common/uuid.h"
#include "services/books/book_files.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotesFolder = "notes";
constexpr const char* kNotesFile = "notes.json";

// The root of the file: an array whose elements are notes.
class NoteListSink : public JsonContainerSink {
 public:
  explicit NoteListSink(std::vector<BookNote>& out) : out_(out) {}
  void scalar(JsonScalar& v) override { throw json_type_fault(v, "a sequence"); }
  std::unique_ptr<JsonContainerSink> open(bool object) override {
    if (object) throw json_detail::container_fault(object, "a sequence");
    return std::make_unique<json_detail::RecordListSink<BookNote>>(out_);
  }

 private:
  std::vector<BookNote>& out_;
};

// Gives the error the notes wording and throws it as a message, no longer an Io error, which lets
// it pass through the outer handler of read_book_notes without being worded twice.
[[noreturn]] void unreadable(const AppError& e) {
  throw AppError::message("读取笔记文件失败: " + e.detail());
}

// True when `name` is an entry of `dirfd` (a link counts as an entry).
bool entry_exists(int dirfd, const char* name) {
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  // Only ENOENT means absent. Any other failure is thrown, because an empty answer here would let
  // the next save replace notes that merely could not be reached.
  if (errno == ENOENT) return false;
  unreadable(AppError::io_errno(errno));
}

// Every line feed followed by "> ", so that each line stays in the quote.
std::string quote_lines(std::string_view text) {
  // Only the lines after the first get a mark here, since the caller writes the first one: "a\nb"
  // becomes "a\n> b".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out += "> ";
  }
  return out;
}

}  // namespace

const std::vector<JsonField<BookNote>>& JsonRecord<BookNote>::fields() {
  using namespace json_field;
  // Built once and shared by later calls. The keys must stay the same as those in
  // book_notes_file_text, or a file written there could not be read back.
  static const std::vector<JsonField<BookNote>> f{
      text<&BookNote::id>("id"),
      text<&BookNote::chapter_id>("chapterId"),
      text<&BookNote::chapter_title>("chapterTitle"),
      text<&BookNote::quote>("quote"),
      text<&BookNote::comment>("comment"),
      text<&BookNote::color>("color"),
      text<&BookNote::created_at>("createdAt"),
      text<&BookNote::updated_at>("updatedAt"),
  };
  return f;
}

std::vector<BookNote> read_book_notes(const fs::path& book_dir) {
  std::string bytes;
  try {
    UniqueFd book = open_folder(book_dir);
    if (!entry_exists(book.get(), kNotesFolder)) return {};
    UniqueFd notes = open_folder_at(book.get(), kNotesFolder);
    if (!entry_exists(notes.get(), kNotesFile)) return {};
    try {
      bytes = read_file_utf8_at(notes.get(), kNotesFile, kMaxNotesFileBytes);
    } catch (const AppError& e) {
      unreadable(e);  // a file past its bound too
    }
  } catch (const AppError& e) {
    if (e.kind() != AppError::Kind::Io) throw;
    unreadable(e);
  }
  std::string_view text = bytes;
  // The mark is three bytes and is cut before trimming, so that a file holding just the mark and
  // white space counts as empty rather than as broken JSON.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  text = trim_unicode(text);
  if (text.empty()) return {};
  std::vector<BookNote> out;
  NoteListSink root(out);
  try {
    json_detail::parse_json_into(text, root);
  } catch (const JsonParseError& e) {
    throw json_file_error(book_dir / kNotesFolder / kNotesFile, e);
  }
  return out;
}

std::string book_notes_file_text(const std::vector<BookNote>& notes) {
  JsonPrettyWriter w;
  w.begin_array();
  for (const BookNote& n : notes) {
    w.begin_object();
    w.member("id", n.id);
    w.member("chapterId", n.chapter_id);
    w.member("chapterTitle", n.chapter_title);
    w.member("quote", n.quote);
    w.member("comment", n.comment);
    w.member("color", n.color);
    w.member("createdAt", n.created_at);
    w.member("updatedAt", n.updated_at);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

void write_book_notes(const fs::path& book_dir, const std::vector<BookNote>& notes) {
  std::string text;
  // The whole text is built and measured before any folder is opened, so a note that cannot be
  // written as JSON or a list that is too long leaves the stored file as it was.
  try {
    text = book_notes_file_text(notes);
  } catch (const AppError& e) {
    throw AppError::message("序列化笔记失败: " + e.detail());
  }
  // The same bound as the reader's, so a file written here is not refused for its size when it is
  // read again.
  if (text.size() > kMaxNotesFileBytes) {
    throw AppError::message("笔记已满：笔记文件最多 " + std::to_string(kMaxNotesFileBytes >> 20) +
                            " MB，请先删除一些笔记");
  }
  UniqueFd book = open_folder(book_dir);
  UniqueFd folder = make_folder_at(book.get(), kNotesFolder);
  write_file_atomic_at(folder.get(), kNotesFile, text);
}

BookNote save_book_note(const fs::path& book_dir, BookNote note, SystemTime now) {
  // Byte lengths as the caller sent them, before a blank id or time stamp is filled in; exactly 1
  // MiB still passes.
  const size_t size = note.id.size() + note.chapter_id.size() + note.chapter_title.size() +
                      note.quote.size() + note.comment.size() + note.color.size() +
                      note.created_at.size() + note.updated_at.size();
  if (size > kMaxNoteBytes) {
    throw AppError::message("笔记过大（" + size_in_units(size, 10) + " KB），每条笔记最多 " +
                            std::to_string(kMaxNoteBytes / 1024) + " KB");
  }
  if (is_blank(note.id)) note.id = random_uuid();
  // One stamp serves both fields, so a note that came without a createdAt starts with equal times.
  const std::string stamp = to_rfc3339(now);
  if (is_blank(note.created_at)) note.created_at = stamp;
  note.updated_at = stamp;
  // Read again and rewritten under the book's lock: a note another process
  // saves meanwhile is kept.
  BookLock lock(book_dir);
  std::vector<BookNote> notes = read_book_notes(book_dir);
  auto same = std::find_if(notes.begin(), notes.end(),
                           [&](const BookNote& stored) { return stored.id == note.id; });
  if (same != notes.end()) {
    *same = note;
  } else {
    notes.push_back(note);
  }
  write_book_notes(book_dir, notes);
  return note;
}

bool delete_book_note(const fs::path& book_dir, std::string_view note_id) {
  BookLock lock(book_dir);
  std::vector<BookNote> notes = read_book_notes(book_dir);
  size_t removed =
      std::erase_if(notes, [&](const BookNote& stored) { return stored.id == note_id; });
  if (removed == 0) return false;
  write_book_notes(book_dir, notes);
  return true;
}

namespace {

// The opening and closing marks a heading may quote a title with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTitleMarks{{
    {"《", "》"},
    {"『", "』"},
    {"「", "」"},
    {"〈", "〉"},
}};

bool opens_with_title_mark(std::string_view title) {
  return std::ranges::any_of(kTitleMarks,
                             [&](const auto& marks) { return title.starts_with(marks.first); });
}

// The heading with the title in it. A title that carries its own title marks
// (a sample's 『…』（…）) is not quoted a second time: the marks the heading
// puts around it are left out.
std::string notes_heading_for(std::string_view pattern, const std::string& title) {
  // With the pattern "《{}》" and the title "『A』(B)" the placeholder is at byte 3; the three bytes
  // before it and the three after its two match the first pair, so both marks are cut and the
  // title stands alone. The title's own marks may be another pair than the heading's. Without a
  // placeholder, or with other text around it, fill_text does the work.
  size_t at = pattern.find("{}");
  if (at != std::string_view::npos && opens_with_title_mark(title)) {
    for (const auto& [open, close] : kTitleMarks) {
      // The first test keeps the subtraction from wrapping below zero when the placeholder stands
      // nearer the start than a mark is long.
      if (at >= open.size() && pattern.substr(at - open.size(), open.size()) == open &&
          pattern.substr(at + 2, close.size()) == close) {
        std::string heading(pattern.substr(0, at - open.size()));
        return heading.append(title).append(pattern.substr(at + 2 + close.size()));
      }
    }
  }
  return fill_text(pattern, {title});
}

}  // namespace

std::string book_notes_markdown(const std::vector<BookNote>& notes, std::string_view book_title,
                                SystemTime now, std::string_view language) {
  const BookTexts& texts = book_texts(language);
  std::string title(trim_unicode(book_title));
  if (title.empty()) title = texts.notes_default_title;
  std::string out = notes_heading_for(texts.notes_heading, title) + "\n\n";
  out += fill_text(texts.notes_meta,
                   {format_book_time(now, texts.language), std::to_string(notes.size())}) +
         "\n\n";
  out += "---\n\n";
  if (notes.empty()) return out + std::string(texts.notes_empty) + "\n";

  // std::string compares bytes as unsigned values, which is UTF-8 byte order.
  std::map<std::string, std::vector<const BookNote*>> groups;
  // Titles are compared as stored, so two that differ by a space form separate groups, while blank
  // ones share the uncategorized group. Within a group the notes keep their list order and are
  // numbered from 1 again. The pointers stay valid because the caller's list outlives the map.
  for (const BookNote& note : notes) {
    groups[is_blank(note.chapter_title) ? std::string(texts.notes_uncategorized)
                                        : note.chapter_title]
        .push_back(&note);
  }
  for (const auto& [group, members] : groups) {
    out += "## " + group + "\n\n";
    size_t k = 0;
    for (const BookNote* note : members) {
      out += fill_text(texts.notes_item, {std::to_string(++k)}) + "\n\n";
      // A blank quote drops its whole block, label included, while the comment's label is written
      // even when the comment is empty.
      std::string_view quote = trim_unicode(note->quote);
      if (!quote.empty())
        out += std::string(texts.notes_quote) + "\n> " + quote_lines(quote) + "\n\n";
      out += std::string(texts.notes_comment) + "\n\n" + std::string(trim_unicode(note->comment)) +
             "\n\n";
      // A Chinese export keeps the stored stamp as it stands.
      const std::string recorded = texts.language == "zh-CN"
                                       ? note->created_at
                                       : format_book_time_text(note->created_at, texts.language);
      out += fill_text(texts.notes_recorded, {recorded}) + "\n\n---\n\n";
    }
  }
  return out;
}

nlohmann::ordered_json book_note_to_json(const BookNote& note) {
  // This JSON kind keeps keys in the order they are first assigned, so the order of these lines is
  // the order in the reply.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = note.id;
  out["chapterId"] = note.chapter_id;
  out["chapterTitle"] = note.chapter_title;
  out["quote"] = note.quote;
  out["comment"] = note.comment;
  out["color"] = note.color;
  out["createdAt"] = note.created_at;
  out["updatedAt"] = note.updated_at;
  return out;
}

}  // namespace qv
