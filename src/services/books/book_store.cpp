#include "services/books/book_store.h"

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/books/book_records.h"
#include "services/knowledge/rebuild_queue.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string phase_of(const Json& state) {
  if (!state.is_object()) return "";
  auto it = state.find("phase");
  return it != state.end() && it->is_string() ? it->get<std::string>() : "";
}

void set_status(const fs::path& book_dir, const char* status) {
  const fs::path meta_file = book_dir / "meta.json";
  Json meta = read_record(meta_file);
  meta["status"] = status;
  meta["updatedAt"] = now_rfc3339();
  write_record(meta_file, meta);
}

// True when the outline plans more chapters than the book has files.
bool chapters_missing(const fs::path& book_dir) {
  size_t planned = 0;
  try {
    Json outline = read_json_file(book_dir / "outline.json");
    auto chapters = outline.is_object() ? outline.find("chapters") : outline.end();
    if (outline.is_object() && chapters != outline.end() && chapters->is_array()) {
      planned = chapters->size();
    }
  } catch (const std::exception&) {
    return false;  // no outline: nothing is missing
  }
  size_t written = 0;
  try {
    written = read_book_chapters(book_dir).size();
  } catch (const std::exception&) {
    written = 0;
  }
  return planned > 0 && written < planned;
}

}  // namespace

SavedBookOutline save_book_outline_in(const fs::path& books_root, const std::string& source_path,
                                      Json meta, const Json& outline, const Json& glossary) {
  auto id = meta.is_object() ? meta.find("id") : meta.end();
  if (!meta.is_object() || id == meta.end() || !id->is_string()) {
    throw AppError::message("meta.id is required");
  }
  const std::string book_id = id->get<std::string>();
  if (!is_plain_folder_name(book_id)) {
    throw AppError::message("meta.id must be one plain folder name");
  }
  const std::string project_id = sha256_hex(source_path);

  // Made step by step below the books folder, never through a link, so the
  // book folder is always books/<project id>/<book id>.
  UniqueFd root = open_folder(books_root);
  UniqueFd group = make_folder_at(root.get(), project_id);
  UniqueFd book = make_folder_at(group.get(), book_id);
  const fs::path book_dir = books_root / project_id / book_id;
  make_book_subdirs_at(book.get());
  seal_books_folder(books_root);
  FolderLock lock(book.get());

  const std::string now = now_rfc3339();
  if (!meta.contains("updatedAt")) meta["updatedAt"] = now;
  if (!meta.contains("createdAt")) meta["createdAt"] = now;
  Json state = Json::object();
  state["bookId"] = book_id;
  state["phase"] = "architecture";
  state["completedChapterIds"] = Json::array();
  state["failedChapterIds"] = Json::array();
  state["updatedAt"] = meta["updatedAt"];

  write_file_atomic_at(book.get(), "meta.json", to_pretty_json(meta));
  write_file_atomic_at(book.get(), "outline.json", to_pretty_json(outline));
  write_file_atomic_at(book.get(), "glossary.json", to_pretty_json(glossary));
  write_file_atomic_at(book.get(), "state.json", to_pretty_json(state));
  return {book_id, path_text(book_dir), project_id};
}

SavedBookOutline save_book_outline(const std::string& source_path, Json meta, const Json& outline,
                                   const Json& glossary) {
  return save_book_outline_in(books_dir(), source_path, std::move(meta), outline, glossary);
}

nlohmann::ordered_json saved_book_outline_to_json(const SavedBookOutline& saved) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["bookId"] = saved.book_id;
  out["bookPath"] = saved.book_path;
  out["projectId"] = saved.project_id;
  return out;
}

nlohmann::ordered_json load_book(const fs::path& book_dir, const std::string& book_path_text) {
  using OJ = nlohmann::ordered_json;
  OJ out = OJ::object();
  out["bookPath"] = book_path_text;
  out["meta"] = OJ(read_json_file(book_dir / "meta.json"));
  out["outline"] = OJ(read_json_file(book_dir / "outline.json"));
  out["glossary"] = OJ(read_json_file(book_dir / "glossary.json"));
  try {
    out["state"] = OJ(read_json_file(book_dir / "state.json"));
  } catch (const std::exception&) {
    out["state"] = OJ::object();
  }
  out["chapters"] = book_chapter_to_json(read_book_chapters(book_dir));
  try {
    out["fullBookContent"] = read_file_utf8(book_dir / "full-book.md");
  } catch (const std::exception&) {
    out["fullBookContent"] = nullptr;
  }
  return out;
}

void update_generation_state(const fs::path& book_dir, const Json& state) {
  const std::string phase = phase_of(state);
  {
    // The status is set on the metadata as it stands under the book's lock.
    BookLock lock(book_dir);
    write_record(book_dir / "state.json", state);
    if (phase == "writing" || phase == "adjacentPolish" || phase == "bookPolish") {
      set_status(book_dir, "generating");
    } else if (phase == "done") {
      set_status(book_dir, chapters_missing(book_dir) ? "draft" : "completed");
    } else if (phase == "failed" || phase == "cancelled") {
      set_status(book_dir, phase.c_str());
    }
  }
  if (phase == "done") request_knowledge_rebuild(book_dir);
}

}  // namespace qv
