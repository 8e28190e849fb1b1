// The export commands: a book (or the sections the reader chose) as a PDF or
// an EPUB file.
#pragma once

#include "lib/command.h"

namespace qv {

void register_export_commands(CommandTable& table);

}  // namespace qv
