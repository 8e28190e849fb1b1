#include "services/books/book_store.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/json_record.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/books/book_records.h"
#include "services/books/change_detect.h"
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

// The state of an update of changed chapters (or a regeneration of a whole
// book) that stopped, cancelled or failed: it names the chapters still to
// rewrite.
bool stopped_update(const Json& state) {
  auto it = state.find("incrementalUpdate");
  return it != state.end() && it->is_object();
}

void set_status(const fs::path& book_dir, const char* status) {
  const fs::path meta_file = book_dir / "meta.json";
  Json meta = read_record(meta_file);
  meta["status"] = status;
  meta["updatedAt"] = now_rfc3339();
  write_record(meta_file, meta);
}

// Refuses a state that could not have come from a run: a stopped update's
// record whose source hash the book does not vouch for (a finished update
// records that hash as the book's source), chapter ids that are not a list of
// at most as many texts as an outline has chapters, a time that is not one,
// or a state larger than kMaxGenerationStateBytes.
void check_generation_state(const fs::path& book_dir, const Json& state) {
  if (!state.is_object()) return;
  auto updated = state.find("updatedAt");
  if (updated != state.end() &&
      !(updated->is_string() && is_rfc3339_time(updated->get_ref<const std::string&>()))) {
    throw AppError::message("state.updatedAt 不是时间");
  }
  auto left = state.find("incrementalUpdate");
  if (left != state.end() && !left->is_null()) {
    auto ids = left->is_object() ? left->find("chapterIds") : left->end();
    if (!left->is_object() || ids == left->end() || !ids->is_array() ||
        ids->size() > kMaxOutlineChapters ||
        !std::all_of(ids->begin(), ids->end(), [](const Json& id) { return id.is_string(); })) {
      throw AppError::message("state.incrementalUpdate 不是一次停止的更新的记录");
    }
    auto hash = left->find("newSourceHash");
    if (hash != left->end() && !hash->is_null() &&
        !(hash->is_string() && book_vouches_for_source_hash(book_dir, *hash))) {
      throw not_a_source_hash(hash->is_string() ? hash->get<std::string>() : hash->dump());
    }
  }
  const size_t size = to_pretty_json(state).size();
  if (size > kMaxGenerationStateBytes) {
    throw AppError::message("生成状态过大（" + size_in_units(size, 10) + " KB），最多 " +
                            std::to_string(kMaxGenerationStateBytes >> 10) + " KB");
  }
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

// White space as the interface's String.prototype.trim() takes it.
bool is_script_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The length of valid UTF-8 text as the interface counts it (UTF-16 code
// units) once trimmed as the interface trims it.
size_t script_trimmed_length(std::string_view text) {
  size_t units = 0;
  size_t kept = 0;  // the units up to the last character that is not white space
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    const bool white = is_script_white_space(c);
    if (white && units == 0) continue;
    units += c >= 0x10000 ? 2 : 1;
    if (!white) kept = units;
  }
  return kept;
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
  // A book belongs to the project it names: saved under another project's
  // group it would become a second copy of itself.
  if (auto named = meta.find("sourcePath");
      named != meta.end() && named->is_string() && *named != source_path) {
    throw AppError::message("meta.sourcePath does not match sourcePath");
  }
  check_outline_bound(outline);
  const std::string project_id = sha256_hex(source_path);

  // Made step by step below the books folder, never through a link, so the
  // book folder is always books/<project id>/<book id>.
  UniqueFd root = open_folder(books_root);
  UniqueFd group = make_folder_at(root.get(), project_id);
  const fs::path book_dir = books_root / project_id / book_id;
  seal_books_folder(books_root);

  const std::string now = now_rfc3339();
  if (!meta.contains("updatedAt")) meta["updatedAt"] = now;
  if (!meta.contains("createdAt")) meta["createdAt"] = now;
  Json state = Json::object();
  state["bookId"] = book_id;
  state["phase"] = "architecture";
  state["completedChapterIds"] = Json::array();
  state["failedChapterIds"] = Json::array();
  state["updatedAt"] = meta["updatedAt"];
  auto write_records = [&](int book) {
    make_book_subdirs_at(book);
    write_file_atomic_at(book, "meta.json", to_pretty_json(meta));
    write_file_atomic_at(book, "outline.json", to_pretty_json(outline));
    write_file_atomic_at(book, "glossary.json", to_pretty_json(glossary));
    write_file_atomic_at(book, "state.json", to_pretty_json(state));
  };

  struct stat st {};
  if (::fstatat(group.get(), book_id.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    // A new book is written whole under a name the shelf does not list and
    // then given its own: a save killed or failed on the way leaves no book
    // that cannot be opened (what it left is swept once it is stale).
    remove_stale_temporaries_at(group.get());
    StagedFolder staged(group.get(), book_id);
    write_records(staged.fd());
    if (staged.publish()) return {book_id, path_text(book_dir), project_id};
    // Made meanwhile by another hand: saved again in place, as any book is.
  }
  UniqueFd book = make_folder_at(group.get(), book_id);
  FolderLock lock(book.get());
  write_records(book.get());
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

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;

#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;  // Linux 6.1; older systems refuse it
#endif

// Asks for 2 MiB pages under a large buffer that is about to be written
// whole: a whole book's reply is megabytes, and a fresh process (or a heap
// that grew) otherwise takes one page fault per 4 KiB of it. The 2 MiB pages
// the buffer covers whole qualify, and so does one it fills but for the first
// or last 4 KiB page, which it shares at most with the allocator's header
// (the advice changes how memory is backed, never what it holds). Only a
// hint; the system may decline.
void prefer_large_pages(char* data, size_t size) {
  const auto start = reinterpret_cast<uintptr_t>(data);
  uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const bool header_page = begin - start > kLargePage - kSmallPage;
  if (header_page) begin -= kLargePage;
  uintptr_t end = (start + size) & ~(kLargePage - 1);
  if (start + size - end > kLargePage - kSmallPage) end += kLargePage;
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  // The allocator has written its header into the first page already, and a
  // 2 MiB page that holds one small page is filled with small pages from then
  // on: it is made a large one now, in one step.
  if (header_page) ::madvise(reinterpret_cast<void*>(begin), kLargePage, kCollapse);
}

// Reserves room for `size` bytes in `out`. A buffer of megabytes gets a
// mapping of its own from the allocator, which the system places on a 2 MiB
// boundary when its length is a whole number of 2 MiB: the room is rounded up
// so that it is (the allocator's header and the terminator fit in the 64 bytes
// left over), and every 2 MiB page of it can then be a large one.
void reserve_reply(std::string& out, size_t size) {
  constexpr size_t kOverhead = 64;
  if (size < kLargePage / 2) {
    out.reserve(size);
    return;
  }
  const size_t pages = (size + kOverhead + kLargePage - 1) / kLargePage;
  out.reserve(pages * kLargePage - kOverhead);
  prefer_large_pages(out.data(), out.capacity() + 1);
}

// Which chapters' texts a reply of load_book carries.
enum class ChapterTexts {
  All,
  FirstScreen,  // the chapter with the asked id, else the first
  Latest,       // the chapter of the highest order
};

std::string write_book_reply(const fs::path& book_dir, const std::string& book_path_text,
                             ChapterTexts texts, const std::string& first_screen_id = {}) {
  const bool partial = texts != ChapterTexts::All;
  const Json meta = read_json_file(book_dir / "meta.json");
  // Bounded: a window lists every chapter of the outline at once.
  OutlineRecord outline = read_outline_record(book_dir / "outline.json");
  const Json glossary = read_json_file(book_dir / "glossary.json");
  Json state;
  try {
    state = read_json_file(book_dir / "state.json");
  } catch (const std::exception&) {
    state = Json::object();
  }
  const BookChapterFiles chapters(book_dir, outline.names);
  auto read_full_book = [&]() -> std::optional<std::string> {
    try {
      return read_merged_book(book_dir / "full-book.md");
    } catch (const AppError& e) {
      // Too large to send is said; anything else means not merged yet.
      if (e.kind() == AppError::Kind::Message) throw;
      return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // The first screen of a book with chapters never needs the merged text.
  std::optional<std::string> full_book;
  if (!partial) full_book = read_full_book();

  // A whole book is megabytes of chapter text. The reply is written once,
  // into a buffer sized up front; each chapter is read into one reused
  // buffer and escaped straight into the reply.
  std::string records[4];
  records[1] = std::move(outline.compact);
  try {
    const std::pair<size_t, const Json*> values[] = {{0, &meta}, {2, &glossary}, {3, &state}};
    for (const auto& [at, value] : values) {
      records[at] = value->dump(-1, ' ', false, Json::error_handler_t::strict);
    }
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
  size_t size = 128 + book_path_text.size() + (partial ? 0 : chapters.listed_bytes());
  for (const std::string& record : records) size += record.size();
  for (size_t i = 0; i < chapters.size(); ++i) {
    const BookChapterEntry& entry = chapters.entry(i);
    size += 64 + entry.id.size() + entry.title.size() + entry.file_name.size();
  }
  if (full_book) size += full_book->size();
  std::string out;
  reserve_reply(out, size + size / 16);  // room for escapes

  out += "{\"bookPath\":";
  append_json_string(out, book_path_text);
  out += ",\"meta\":";
  out += records[0];
  out += ",\"outline\":";
  out += records[1];
  out += ",\"glossary\":";
  out += records[2];
  out += ",\"state\":";
  out += records[3];
  out += ",\"chapters\":[";
  std::string text;
  bool first = true;
  bool merged = false;
  if (texts == ChapterTexts::FirstScreen) {
    // The chapter drawn first; the others are listed as they would be read.
    size_t shown = chapters.size();
    for (size_t i = 0; i < chapters.size() && shown == chapters.size(); ++i) {
      if (chapters.entry(i).id == first_screen_id) shown = i;
    }
    bool shown_done = false;
    for (size_t i = 0; i < chapters.size(); ++i) {
      bool listed = false;
      text.clear();
      if (i == shown || (shown == chapters.size() && !shown_done)) {
        listed = chapters.read(i, text);
        shown_done = listed;
      } else {
        listed = chapters.has_text(i);
      }
      if (!listed) continue;
      if (!first) out += ',';
      first = false;
      append_book_chapter_json(out, chapters.entry(i), text);
    }
    if (first) full_book = read_full_book();
  } else if (texts == ChapterTexts::Latest) {
    // Every chapter is read to measure it, and only the latest one's text is
    // sent: the first listed of the highest order (chapters come in order), as
    // the interface picks it from a whole book.
    std::vector<std::pair<size_t, size_t>> listed;  // file index, measured length
    std::string latest;
    size_t shown = 0;
    for (size_t i = 0; i < chapters.size(); ++i) {
      if (!chapters.read(i, text)) continue;
      if (listed.empty() || chapters.entry(i).order > chapters.entry(listed[shown].first).order) {
        shown = listed.size();
        latest.swap(text);
      }
      listed.emplace_back(i, script_trimmed_length(shown == listed.size() ? latest : text));
    }
    for (size_t n = 0; n < listed.size(); ++n) {
      if (!first) out += ',';
      first = false;
      const auto [i, length] = listed[n];
      append_book_chapter_json(out, chapters.entry(i), n == shown ? std::string_view(latest) : "");
      out.pop_back();  // the entry's closing brace, after which its length goes
      out += ",\"textLength\":";
      out += std::to_string(length);
      out += '}';
    }
    // Whether there is a merged text to read, as the whole reply would give it.
    const std::optional<std::string> whole = read_full_book();
    merged = whole && !whole->empty();
  } else {
    for (size_t i = 0; i < chapters.size(); ++i) {
      if (!chapters.read(i, text)) continue;
      if (!first) out += ',';
      first = false;
      append_book_chapter_json(out, chapters.entry(i), text);
    }
  }
  out += "],\"fullBookContent\":";
  if (full_book) {
    append_valid_json_string(out, *full_book);
  } else {
    out += "null";
  }
  if (partial) out += ",\"partial\":true";
  if (texts == ChapterTexts::Latest) {
    out += merged ? ",\"fullBookMerged\":true" : ",\"fullBookMerged\":false";
  }
  out += '}';
  return out;
}

}  // namespace

std::string load_book(const fs::path& book_dir, const std::string& book_path_text) {
  return write_book_reply(book_dir, book_path_text, ChapterTexts::All);
}

std::string load_book_first_screen(const fs::path& book_dir, const std::string& book_path_text,
                                   const std::string& first_chapter_id) {
  return write_book_reply(book_dir, book_path_text, ChapterTexts::FirstScreen, first_chapter_id);
}

std::string load_book_latest_chapter(const fs::path& book_dir, const std::string& book_path_text) {
  return write_book_reply(book_dir, book_path_text, ChapterTexts::Latest);
}

void update_generation_state(const fs::path& book_dir, const Json& state) {
  const std::string phase = phase_of(state);
  // The reason a run failed comes from whatever the model's endpoint said:
  // kept to a length a view can show.
  Json stored = state;
  if (stored.is_object()) {
    auto reason = stored.find("failureReason");
    if (reason != stored.end() && reason->is_string()) {
      *reason = shortened_text(reason->get_ref<const std::string&>(), kMaxFailureReasonChars);
    }
  }
  check_generation_state(book_dir, stored);
  {
    // The status is set on the metadata as it stands under the book's lock.
    BookLock lock(book_dir);
    write_record(book_dir / "state.json", stored);
    if (phase == "writing" || phase == "adjacentPolish" || phase == "bookPolish") {
      set_status(book_dir, "generating");
    } else if (phase == "done" ||
               ((phase == "cancelled" || phase == "failed") && stopped_update(state))) {
      // A stopped update leaves every chapter file in place: the book stays as
      // readable as it was before the update.
      set_status(book_dir, chapters_missing(book_dir) ? "draft" : "completed");
    } else if (phase == "failed" || phase == "cancelled") {
      set_status(book_dir, phase.c_str());
    }
  }
  if (phase == "done") request_knowledge_rebuild(book_dir);
}

}  // namespace qv
