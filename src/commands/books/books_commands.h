// Commands of the book shelf: listing the books and deleting one.
#pragma once

#include "lib/command.h"

namespace qv {

void register_books_commands(CommandTable& table);

}  // namespace qv
