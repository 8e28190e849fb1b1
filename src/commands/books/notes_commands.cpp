/*
 * Serves the notes of a book. Each handler turns bookPath into the book's folder and works on the
 * notes kept there: loading and exporting read the whole list, while saving and deleting concern a
 * single note. Nothing is cached between calls.
 */
#include "commands/books/notes_commands.h"

#include "common/text.h"

#include "services/books/book_files.h"
#include "services/books/book_notes.h"
#include "services/books/book_texts.h"

namespace qv {

namespace {

CommandReply notes_reply(const std::vector<BookNote>& notes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const BookNote& note : notes) out.push_back(book_note_to_json(note));
  return CommandReply::ordered(out);
}

// Only a JsonRecordFault is translated, keeping its reason as the text; any other exception passes
// through unchanged.
BookNote note_argument(const Json& value) {
  try {
    return json_to_record<BookNote>(value);
  } catch (const JsonRecordFault& fault) {
    throw RecordError{fault.reason};
  }
}

}  // namespace

void register_notes_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("load_book_notes_command", K::Sync, [](const Args& a, CommandContext&) {
    return notes_reply(read_book_notes(resolve_book_dir(a.text("bookPath"))));
  });
  table.add("save_book_note_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    BookNote note = a.record("note", note_argument);
    // The reply is built from the note that save_book_note returns. The argument has been moved
    // from and must not be read afterwards.
    return CommandReply::ordered(
        book_note_to_json(save_book_note(resolve_book_dir(book_path), std::move(note), now_utc())));
  });
  table.add("delete_book_note_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    std::string note_id = a.text("noteId");
    return CommandReply(Json(delete_book_note(resolve_book_dir(book_path), note_id)));
  });
  table.add("export_book_notes_markdown_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    std::string book_title = a.text("bookTitle");
    const auto book_dir = resolve_book_dir(book_path);
    // The language of the book as shown (the built-in sample has none of its own).
    std::optional<std::string> language = a.opt_text("bookLanguage");
    // A tag that is absent or fails is_language_tag gives way to the language in the book's meta.
    // The emptiness test must stay first, as an empty optional may not be dereferenced.
    if (!language || !is_language_tag(*language)) language = book_meta_language(book_dir);
    std::vector<BookNote> notes = read_book_notes(book_dir);
    return CommandReply(Json(book_notes_markdown(notes, book_title, now_utc(), *language)));
  });
}

}  // namespace qv
