#include "commands/books/books_commands.h"

#include "services/books/book_list.h"

namespace qv {

void register_books_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("list_books_command", K::Sync, [](const Args&, CommandContext&) {
    return CommandReply::ordered(book_summaries_to_json(list_books()));
  });
  table.add("delete_book_command", K::Sync, [](const Args& a, CommandContext&) {
    delete_book(a.text("bookPath"));
    return CommandReply(nullptr);
  });
}

}  // namespace qv
