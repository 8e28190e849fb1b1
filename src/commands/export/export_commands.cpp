/*
 * Exports a book as PDF or EPUB from the same three arguments. The PDF handler hands them all to
 * export_book_pdf, while the EPUB handler settles the target folder first and then builds the file
 * through the runtime.
 */
#include "commands/export/export_commands.h"

#include "common/app_error.h"
#include "lib/runtime.h"
#include "services/book_export/epub.h"
#include "services/book_export/pdf.h"
#include "services/books/book_files.h"

namespace qv {

void register_export_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("export_book_pdf_command", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string book_path = a.text("bookPath");
    const auto input = a.opt_record("exportInput", read_book_export_input);
    const auto custom_dir = a.opt_text("customExportDir");
    return CommandReply::ordered(export_book_pdf(ctx.host, book_path, input, custom_dir));
  });
  table.add("export_book_epub_command", K::Async, [](const Args& a, CommandContext& ctx) {
    const std::string book_path = a.text("bookPath");
    const auto input = a.opt_record("exportInput", read_book_export_input);
    const auto custom_dir = a.opt_text("customExportDir");
    // Chosen outside the try, so a failure here reaches the caller without the EPUB prefix added
    // below.
    const auto folder = choose_export_directory(ctx.host, custom_dir);
    // Packing and writing the file happen on the pool for blocking work.
    try {
      // The lambda borrows the locals by reference, so run_blocking must not return before it has
      // finished.
      return CommandReply::ordered(ctx.host.runtime->run_blocking(
          [&] { return build_epub(resolve_book_dir(book_path), folder, input); }));
    } catch (const AppError&) {
      // An AppError keeps its own message; the handler below wraps other exceptions.
      throw;
    } catch (const std::exception& e) {
      throw AppError::message(std::string("EPUB 导出任务失败：") + e.what());
    }
  });
}

}  // namespace qv
