/*
 * Saves and loads the reading state of a book and searches its text. The handlers keep nothing
 * themselves: they resolve bookPath to a folder and leave storage and search to the book services.
 */
#include "commands/books/reader_commands.h"

#include "services/books/book_files.h"
#include "services/books/book_search.h"
#include "services/books/reading_state.h"

namespace qv {

void register_reader_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("save_reading_state_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    // The state is converted before the save is called, so a malformed one is refused with nothing
    // written.
    ReadingState state = a.record("state", reading_state_from_json);
    save_reading_state(resolve_book_dir(book_path), state);
    return CommandReply(nullptr);
  });
  table.add("load_reading_state_command", K::Sync, [](const Args& a, CommandContext&) {
    auto state = load_reading_state(resolve_book_dir(a.text("bookPath")));
    // A book without a loaded state is answered with null, not an error.
    if (!state) return CommandReply(nullptr);
    return CommandReply::ordered(reading_state_to_reply(*state));
  });
  table.add("search_book_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    std::string query = a.text("query");
    // A blank query answers at once, whatever the path.
    if (is_blank_search_query(query)) return CommandReply::ordered(nlohmann::ordered_json::array());
    return CommandReply::ordered(
        book_search_hits_to_json(search_book(resolve_book_dir(book_path), query)));
  });
}

}  // namespace qv
