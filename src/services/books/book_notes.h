// A reader's notes on a book: every note of the book in one file,
// "notes/notes.json" in the book folder, and the Markdown document that takes
// them away.
//
// Each change reads the whole list, changes it and writes it back through the
// atomic writer. A notes file that exists but cannot be read or parsed is
// reported and left exactly as it is: nothing is ever written over notes that
// could not be read. The functions keep no state; the last writer wins.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_record.h"
#include "common/time_util.h"

namespace qv {

// One note; every field is text and required wherever a note is read.
struct BookNote {
  std::string id;             // compared as exact bytes
  std::string chapter_id;     // the chapter the note belongs to
  std::string chapter_title;  // as the caller knew it; the export groups by it
  std::string quote;          // may be empty
  std::string comment;        // may be empty
  std::string color;          // the caller's colour key, never interpreted here
  std::string created_at;
  std::string updated_at;
};

template <>
struct JsonRecord<BookNote> {
  static const std::vector<JsonField<BookNote>>& fields();
};

// The largest note (its texts added up) and the largest notes file: a note
// may quote a whole chapter, and the file holds thousands of notes.
inline constexpr size_t kMaxNoteBytes = size_t{1} << 20;
inline constexpr uint64_t kMaxNotesFileBytes = uint64_t{16} << 20;

// The stored notes of the book folder `book_dir`, in file order. No "notes"
// folder, no "notes.json" in it, or a file of only white space and a
// byte-order mark give the empty list. A file (or folder) that cannot be read
// fails with "读取笔记文件失败: {system error}", one larger than
// kMaxNotesFileBytes with "读取笔记文件失败: file too large to open:
// notes.json ({} MB)"; links are never followed. A
// file that is not a JSON array of notes fails with "Failed to parse JSON file
// {path}: {reason} (line {} col {})".
std::vector<BookNote> read_book_notes(const std::filesystem::path& book_dir);

// Replaces "notes/notes.json" with the list (the "notes" folder is made when
// missing). Fails with "序列化笔记失败: {}" for text that cannot be written as
// JSON, with "笔记已满：笔记文件最多 16 MB，请先删除一些笔记" when the file would
// be larger than kMaxNotesFileBytes (nothing written), and with AppError::Io
// for the folder or the file.
void write_book_notes(const std::filesystem::path& book_dir, const std::vector<BookNote>& notes);

// The file's text: a pretty JSON array of notes, each with its eight keys in
// declared order; "[]" when empty; no final newline.
std::string book_notes_file_text(const std::vector<BookNote>& notes);

// Stores a note: a note whose texts add up to more than kMaxNoteBytes fails
// with "笔记过大（{} KB），每条笔记最多 1024 KB"; a blank id becomes a fresh
// random UUID, a blank createdAt
// becomes `now`, updatedAt is always `now`. The first stored note with the
// same id is replaced in place; otherwise the note goes to the end. Answers
// the note as stored.
BookNote save_book_note(const std::filesystem::path& book_dir, BookNote note, SystemTime now);

// Removes every note with exactly this id. False (and nothing written) when
// none has it.
bool delete_book_note(const std::filesystem::path& book_dir, std::string_view note_id);

// All notes as one Markdown document in the texts of the book language: the
// title (the trimmed book title, else "Quorvelant 书籍"), the export time and
// the count, then the notes grouped by chapter title in byte order of the
// titles. Times are written as the book language writes them; a Chinese
// export keeps each note's stored time stamp as it stands.
std::string book_notes_markdown(const std::vector<BookNote>& notes, std::string_view book_title,
                                SystemTime now, std::string_view language = "zh-CN");

// A note in the reply form: the eight keys in declared order.
nlohmann::ordered_json book_note_to_json(const BookNote& note);

}  // namespace qv
