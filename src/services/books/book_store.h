// Creating a book from its confirmed outline, loading a whole book, and
// recording the progress of its generation (which moves the book's status).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/json.h"

namespace qv {

struct SavedBookOutline {
  std::string book_id;
  std::string book_path;   // the book folder as text
  std::string project_id;  // sha256_hex of the source path text
};

// Creates (or reuses) books/<sha256_hex(source_path)>/<meta.id> inside
// `books_root` with its sub-folders, fills the meta's missing `updatedAt` and
// `createdAt` with the current time, and writes "meta.json", "outline.json",
// "glossary.json" and a fresh "state.json" (phase "architecture") in this
// order. A new book is written in a StagedFolder and gets its name only once
// all four are written. Chapter files and every other file of an existing
// book stay.
// Fails with "大纲章节过多（{n} 章），最多 1000 章" for an outline of more than
// kMaxOutlineChapters chapters (nothing written), with
// "meta.id is required" when meta has no text `id`, with
// "meta.id must be one plain folder name" when that id is not one path
// component, with "meta.sourcePath does not match sourcePath" when the meta
// names another project folder than `source_path`, and with AppError::Io when a folder cannot be
// made (a link standing in for the group or book folder is refused) or a record cannot be written
// (nothing of a new book is left; the records of an existing book written before it stay).
SavedBookOutline save_book_outline_in(const std::filesystem::path& books_root,
                                      const std::string& source_path, Json meta,
                                      const Json& outline, const Json& glossary);

// The same inside the current data directory's books folder.
SavedBookOutline save_book_outline(const std::string& source_path, Json meta, const Json& outline,
                                   const Json& glossary);

nlohmann::ordered_json saved_book_outline_to_json(const SavedBookOutline& saved);

// The whole book of the resolved folder `book_dir` as one reply, written as
// compact JSON text in this key order: `bookPath` (the text received), `meta`,
// `outline`, `glossary` (as read; any failure fails the call), `state` (an
// empty object when it cannot be read), `chapters` (read_book_chapters in
// the form of append_book_chapters_json) and `fullBookContent` (the text of
// "full-book.md", or null). Records keep their keys in ascending byte order.
std::string load_book(const std::filesystem::path& book_dir, const std::string& book_path_text);

// What a window needs to draw a book's first screen, in the same form: every
// chapter listed, but only the text of the chapter with the id
// `first_chapter_id` (of the first chapter when none has it) read; the others'
// `content` is empty, `fullBookContent` is given only when the book has no
// chapter files, and a last key `"partial": true` says so.
std::string load_book_first_screen(const std::filesystem::path& book_dir,
                                   const std::string& book_path_text,
                                   const std::string& first_chapter_id);

// What the book's workspace shows, in the same form: every chapter listed, but
// only the text of the latest (the highest order) sent, each with a last key
// `textLength`: the length of its text as the interface counts it (UTF-16 code
// units) once trimmed of white space as the interface's trim() takes it.
// `fullBookContent` is null, and the last keys are `"partial": true` and
// `"fullBookMerged"`, true when the whole reply's `fullBookContent` would be a
// text that is not empty.
std::string load_book_latest_chapter(const std::filesystem::path& book_dir,
                                     const std::string& book_path_text);

// The most characters of a run's `failureReason` that a stored state keeps.
inline constexpr size_t kMaxFailureReasonChars = 2000;

// The largest "state.json" a run may store: room for the ids of every
// chapter an outline may plan, many times over.
inline constexpr size_t kMaxGenerationStateBytes = size_t{1} << 20;

// Stores `state` as "state.json" unchanged but for a text `failureReason`
// longer than kMaxFailureReasonChars, which is cut to that many characters
// and "…". A state a run could not have written is refused, nothing stored:
// an `updatedAt` that is not an RFC 3339 time ("state.updatedAt 不是时间"), an
// `incrementalUpdate` (a stopped update's record) that is neither null nor
// an object whose `chapterIds` lists at most kMaxOutlineChapters texts
// ("state.incrementalUpdate 不是一次停止的更新的记录") or whose
// `newSourceHash` is neither null nor a hash the book vouches for
// (not_a_source_hash), and a state longer than kMaxGenerationStateBytes once
// written ("生成状态过大（{size} KB），最多 1024 KB"). Then follows its phase: "writing",
// "adjacentPolish" and "bookPolish" set the meta's status to "generating";
// "done" sets "completed", or "draft" when the outline plans more chapters
// than the book has chapter files, and asks for a knowledge-index rebuild;
// "failed" (a run stopped by a failure) and "cancelled" (a run the user
// stopped) set the status of the same name, except that either with an
// `incrementalUpdate` object (an update of changed chapters, or a regeneration
// of a whole book, that stopped with every chapter file still in place) sets
// the status as "done" would, without the rebuild.
// Each bumps the meta's `updatedAt`. Other phases change nothing more.
void update_generation_state(const std::filesystem::path& book_dir, const Json& state);

}  // namespace qv
