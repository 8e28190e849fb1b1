// Commands of the book store: creating, loading, saving chapters into and
// merging a book, recording its generation state, listing and deleting books.
#pragma once

#include "lib/command.h"

namespace qv {

void register_books_commands(CommandTable& table);

}  // namespace qv
