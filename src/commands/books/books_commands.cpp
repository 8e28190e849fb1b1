#include "commands/books/books_commands.h"

#include "commands/books/notes_commands.h"
#include "commands/books/reader_commands.h"
#include "lib/blocking_task.h"
#include "services/books/book_files.h"
#include "services/books/book_list.h"
#include "services/books/book_merge.h"
#include "services/books/book_store.h"
#include "services/books/change_detect.h"
#include "services/books/chapter_save.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace {

// Replies name files by joining to the bookPath text as received.
std::string reply_path(const std::string& book_path, const char* sub, const std::string& name) {
  std::filesystem::path p(book_path);
  if (sub) p /= sub;
  return path_text(p / name);
}

CommandReply save_chapter_command(const Args& a, CommandContext&) {
  std::string book_path = a.text("bookPath");
  std::string chapter_id = a.text("chapterId");
  uint32_t order = a.whole("order");
  std::string title = a.text("title");
  std::string content = a.text("content");
  SavedChapter saved = save_chapter(resolve_book_dir(book_path), chapter_id, order, title, content);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["chapterFile"] = reply_path(book_path, "chapters", saved.file_name);
  out["chapterId"] = chapter_id;
  return CommandReply::ordered(out);
}

CommandReply merge_full_book_command(const Args& a, CommandContext&) {
  std::string book_path = a.text("bookPath");
  FrontMatterTexts front;
  front.preface = a.text("prefaceMd");
  front.prerequisites_appendix = a.text("prerequisitesAppendixMd");
  front.glossary_appendix = a.text("glossaryAppendixMd");
  front.about_project = a.text("aboutProjectMd");
  std::vector<std::string> reading_path = a.text_list("readingPath");
  MergedBook merged = merge_full_book(resolve_book_dir(book_path), front, reading_path, now_utc());
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["fullBookPath"] = reply_path(book_path, nullptr, "full-book.md");
  out["chapterCount"] = merged.chapter_count;
  return CommandReply::ordered(out);
}

// Hashing the whole project reads every file: it runs on the pool for
// blocking work, never on the command thread.
CommandReply detect_incremental_changes_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  std::string source_path = a.text("sourcePath");
  IncrementalChangeReport report = run_blocking_task(ctx, "change detection", [&] {
    return detect_incremental_changes(resolve_book_dir(book_path), source_path);
  });
  return CommandReply::ordered(incremental_change_report_to_json(report));
}

}  // namespace

void register_books_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("save_book_outline_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string source_path = a.text("sourcePath");
    Json meta = a.any("meta");
    Json outline = a.any("outline");
    Json glossary = a.any("glossary");
    return CommandReply::ordered(saved_book_outline_to_json(
        save_book_outline(source_path, std::move(meta), outline, glossary)));
  });
  table.add("load_book_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    // A window drawing its first screen asks for one chapter's text first.
    if (std::optional<std::string> first = a.opt_text("firstScreenChapterId")) {
      return CommandReply::written(
          load_book_first_screen(resolve_book_dir(book_path), book_path, *first));
    }
    // The book's workspace shows one chapter: the latest.
    if (a.opt_boolean("latestChapterOnly").value_or(false)) {
      return CommandReply::written(
          load_book_latest_chapter(resolve_book_dir(book_path), book_path));
    }
    return CommandReply::written(load_book(resolve_book_dir(book_path), book_path));
  });
  table.add("update_generation_state_command", K::Sync, [](const Args& a, CommandContext&) {
    std::string book_path = a.text("bookPath");
    Json state = a.any("state");
    update_generation_state(resolve_book_dir(book_path), state);
    return CommandReply(nullptr);
  });
  table.add("save_chapter_command", K::Sync, save_chapter_command);
  table.add("merge_full_book_command", K::Sync, merge_full_book_command);
  table.add("list_books_command", K::Sync, [](const Args&, CommandContext&) {
    return CommandReply::ordered(book_summaries_to_json(list_books()));
  });
  table.add("delete_book_command", K::Sync, [](const Args& a, CommandContext&) {
    delete_book(a.text("bookPath"));
    return CommandReply(nullptr);
  });
  table.add("detect_incremental_changes_command", K::Async, detect_incremental_changes_command);
  register_reader_commands(table);
  register_notes_commands(table);
}

}  // namespace qv
