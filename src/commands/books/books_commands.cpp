#include "commands/books/books_commands.h"

#include "commands/books/notes_commands.h"
#include "commands/books/reader_commands.h"
#include "lib/blocking_task.h"
#include "lib/book_changes.h"
#include "lib/book_runs.h"
#include "services/books/book_files.h"
#include "services/books/book_list.h"
#include "services/books/book_merge.h"
#include "services/books/book_store.h"
#include "services/books/change_detect.h"
#include "services/books/chapter_save.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace {

// Tells every window that the book changed (see BookChanges).
void book_changed(CommandContext& ctx, const std::filesystem::path& book_dir,
                  const std::string& book_path, std::string_view change,
                  const Json& details = Json()) {
  if (ctx.host.book_changes) {
    ctx.host.book_changes->record(path_text(book_dir), book_path, change, details);
  }
}

// A book's reply as read, with the revision of the last change recorded
// before it was read (a window keeps the newest of what it hears) and the
// book's live run, as it stands after that revision: {"step"} while a window
// writes the book, else null.
template <typename Read>
CommandReply book_reply(CommandContext& ctx, const std::filesystem::path& book_dir, Read&& read) {
  const uint64_t revision =
      ctx.host.book_changes ? ctx.host.book_changes->revision(path_text(book_dir)) : 0;
  std::string text = read();
  if (!text.empty() && text.back() == '}') {
    text.pop_back();
    text += ",\"revision\":";
    text += std::to_string(revision);
    if (ctx.host.book_runs) {
      text += ",\"liveRun\":";
      text += to_compact_json(ctx.host.book_runs->live(path_text(book_dir)));
    }
    text += '}';
  }
  return CommandReply::written(std::move(text));
}

BookRuns& book_runs(CommandContext& ctx) {
  if (!ctx.host.book_runs) throw AppError::message("Book runs are not followed here.");
  return *ctx.host.book_runs;
}

// A run of the book begins in the calling page: it lives until the page
// ends it or goes away.
CommandReply begin_book_run_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  const std::string book_dir = path_text(resolve_book_dir(book_path));
  BookRuns& runs = book_runs(ctx);
  const uint64_t id = runs.begin(book_dir, book_path);
  if (ctx.when_page_gone) ctx.when_page_gone(runs.ender(book_dir, id));
  return Json{{"runId", id}};
}

CommandReply book_run_step_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  const uint64_t id = a.whole("runId");
  Json step = a.object("step");
  book_runs(ctx).step(path_text(resolve_book_dir(book_path)), id, step);
  return CommandReply(nullptr);
}

CommandReply end_book_run_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  const uint64_t id = a.whole("runId");
  book_runs(ctx).end(path_text(resolve_book_dir(book_path)), id);
  return CommandReply(nullptr);
}

// The books, each one being generated saying whether a window writes it now.
CommandReply list_books_command(const Args&, CommandContext& ctx) {
  const std::vector<BookSummary> books = list_books();
  nlohmann::ordered_json out = book_summaries_to_json(books);
  if (!ctx.host.book_runs) return CommandReply::ordered(out);
  for (size_t i = 0; i < books.size(); ++i) {
    if (books[i].status != "generating") continue;
    bool live = false;
    try {
      live = ctx.host.book_runs->is_live(path_text(resolve_book_dir(books[i].book_path)));
    } catch (const std::exception&) {
      // A book outside the books folder is written by no run here.
    }
    out[i]["runLive"] = live;
  }
  return CommandReply::ordered(out);
}

// Replies name files by joining to the bookPath text as received.
std::string reply_path(const std::string& book_path, const char* sub, const std::string& name) {
  std::filesystem::path p(book_path);
  if (sub) p /= sub;
  return path_text(p / name);
}

CommandReply save_chapter_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  std::string chapter_id = a.text("chapterId");
  uint32_t order = a.whole("order");
  std::string title = a.text("title");
  std::string content = a.text("content");
  const std::filesystem::path book_dir = resolve_book_dir(book_path);
  SavedChapter saved = save_chapter(book_dir, chapter_id, order, title, content);
  book_changed(ctx, book_dir, book_path, "chapter", {{"chapterId", chapter_id}, {"order", order}});
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["chapterFile"] = reply_path(book_path, "chapters", saved.file_name);
  out["chapterId"] = chapter_id;
  return CommandReply::ordered(out);
}

CommandReply merge_full_book_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  FrontMatterTexts front;
  front.preface = a.text("prefaceMd");
  front.prerequisites_appendix = a.text("prerequisitesAppendixMd");
  front.glossary_appendix = a.text("glossaryAppendixMd");
  front.about_project = a.text("aboutProjectMd");
  std::vector<std::string> reading_path = a.text_list("readingPath");
  const std::filesystem::path book_dir = resolve_book_dir(book_path);
  MergedBook merged = merge_full_book(book_dir, front, reading_path, now_utc());
  book_changed(ctx, book_dir, book_path, "merged");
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
  const std::filesystem::path book_dir = resolve_book_dir(book_path);
  IncrementalChangeReport report = run_blocking_task(
      ctx, "change detection", [&] { return detect_incremental_changes(book_dir, source_path); });
  // What the book's windows say about changes of its source follows the report.
  nlohmann::ordered_json out = incremental_change_report_to_json(report);
  book_changed(ctx, book_dir, book_path, "changes", {{"report", Json::parse(out.dump())}});
  return CommandReply::ordered(out);
}

// Records the source tree a finished update wrote the book from, in place.
// Checking a hash may read the whole project: on the pool for blocking work.
CommandReply record_book_source_hash_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  std::string hash = a.text("sourceHash");
  std::optional<std::string> last_incremental_at = a.opt_text("lastIncrementalAt");
  const std::filesystem::path book_dir = resolve_book_dir(book_path);
  run_blocking_task(ctx, "source hash", [&] {
    record_book_source_hash(book_dir, hash, last_incremental_at, current_source_hash);
    return 0;
  });
  // The book is now written from another source: a change report a window
  // shows was made against the one before.
  book_changed(ctx, book_dir, book_path, "source");
  return CommandReply(nullptr);
}

// Records the project's source as it is now as the one the book is written
// from, before a run writes its first chapter. Hashing the project reads it
// whole: on the pool for blocking work.
CommandReply record_book_source_now_command(const Args& a, CommandContext& ctx) {
  std::string book_path = a.text("bookPath");
  const std::filesystem::path book_dir = resolve_book_dir(book_path);
  std::string hash =
      run_blocking_task(ctx, "source hash", [&] { return record_book_source_now(book_dir); });
  book_changed(ctx, book_dir, book_path, "source");
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["sourceHash"] = hash;
  return CommandReply::ordered(out);
}

}  // namespace

void register_books_commands(CommandTable& table) {
  using K = CommandKind;
  table.add("save_book_outline_command", K::Sync, [](const Args& a, CommandContext& ctx) {
    std::string source_path = a.text("sourcePath");
    Json meta = a.any("meta");
    Json outline = a.any("outline");
    Json glossary = a.any("glossary");
    SavedBookOutline saved = save_book_outline(source_path, std::move(meta), outline, glossary);
    book_changed(ctx, resolve_book_dir(saved.book_path), saved.book_path, "outline");
    return CommandReply::ordered(saved_book_outline_to_json(saved));
  });
  table.add("load_book_command", K::Sync, [](const Args& a, CommandContext& ctx) {
    std::string book_path = a.text("bookPath");
    const std::filesystem::path book_dir = resolve_book_dir(book_path);
    // A book a window shows is watched for changes another process makes.
    if (ctx.host.book_changes) ctx.host.book_changes->read(path_text(book_dir), book_path);
    // A window drawing its first screen asks for one chapter's text first.
    if (std::optional<std::string> first = a.opt_text("firstScreenChapterId")) {
      return book_reply(ctx, book_dir,
                        [&] { return load_book_first_screen(book_dir, book_path, *first); });
    }
    // The book's workspace shows one chapter: the latest.
    if (a.opt_boolean("latestChapterOnly").value_or(false)) {
      return book_reply(ctx, book_dir,
                        [&] { return load_book_latest_chapter(book_dir, book_path); });
    }
    return book_reply(ctx, book_dir, [&] { return load_book(book_dir, book_path); });
  });
  table.add("update_generation_state_command", K::Sync, [](const Args& a, CommandContext& ctx) {
    std::string book_path = a.text("bookPath");
    Json state = a.any("state");
    const std::filesystem::path book_dir = resolve_book_dir(book_path);
    update_generation_state(book_dir, state);
    Json details = Json::object();
    if (state.is_object() && state.contains("phase") && state["phase"].is_string()) {
      details["phase"] = state["phase"];
    }
    book_changed(ctx, book_dir, book_path, "state", details);
    return CommandReply(nullptr);
  });
  table.add("save_chapter_command", K::Sync, save_chapter_command);
  table.add("merge_full_book_command", K::Sync, merge_full_book_command);
  table.add("list_books_command", K::Sync, list_books_command);
  table.add("begin_book_run_command", K::Sync, begin_book_run_command);
  table.add("book_run_step_command", K::Sync, book_run_step_command);
  table.add("end_book_run_command", K::Sync, end_book_run_command);
  table.add("delete_book_command", K::Sync, [](const Args& a, CommandContext& ctx) {
    std::string book_path = a.text("bookPath");
    std::optional<std::filesystem::path> book_dir;
    try {
      book_dir = resolve_book_dir(book_path);
    } catch (const std::exception&) {
      // Refused below with the reason of its own.
    }
    delete_book(book_path);
    if (book_dir) book_changed(ctx, *book_dir, book_path, "deleted");
    return CommandReply(nullptr);
  });
  table.add("detect_incremental_changes_command", K::Async, detect_incremental_changes_command);
  table.add("record_book_source_hash_command", K::Async, record_book_source_hash_command);
  table.add("record_book_source_now_command", K::Async, record_book_source_now_command);
  register_reader_commands(table);
  register_notes_commands(table);
}

}  // namespace qv
