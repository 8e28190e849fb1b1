/*
 * Turns the index records into JSON text and back. Each record type has a static field table for
 * the strict reader. The fact map and the links file can also be read into slimmer records by a
 * single pass over the text, which gives up at the first thing it does not expect and leaves the
 * file to the strict reader. For writing, one template lays out the list and a lambda per record
 * type writes the members. Keys are spelled out separately in the tables, the key arrays, the
 * writers and the reply builders, so a changed key must be changed in each of them.
 */
#include "services/knowledge/knowledge_files.h"

#include <array>
#include <cstring>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json_cursor.h"
#include "services/scanner/source_text.h"

namespace qv {

namespace fs = std::filesystem;
using namespace json_field;

// The table is built on the first call and shared afterwards; a function-local static is
// initialized once even when threads race for it. The two optional fields match fact_map_text,
// which leaves them out when they are absent.
const std::vector<JsonField<FactMapEntry>>& JsonRecord<FactMapEntry>::fields() {
  static const std::vector<JsonField<FactMapEntry>> f{
      text<&FactMapEntry::id>("id"),
      text<&FactMapEntry::chapterId>("chapterId"),
      text<&FactMapEntry::chapterTitle>("chapterTitle"),
      text<&FactMapEntry::filePath>("filePath"),
      u32<&FactMapEntry::startLine>("startLine"),
      u32<&FactMapEntry::endLine>("endLine"),
      opt_text<&FactMapEntry::paragraphId>("paragraphId"),
      opt_text<&FactMapEntry::contextSnippet>("contextSnippet"),
  };
  return f;
}

const std::vector<JsonField<FactMap>>& JsonRecord<FactMap>::fields() {
  static const std::vector<JsonField<FactMap>> f{record_list<&FactMap::facts>("facts")};
  return f;
}

// The fields of a FactMapEntry, in its order and with its checks; only those
// FactSpan holds are kept.
const std::vector<JsonField<FactSpan>>& JsonRecord<FactSpan>::fields() {
  // The checked entries name no member: their values are validated and dropped. A change to the
  // FactMapEntry table must be repeated here, or the two loaders of the fact map stop accepting
  // the same files.
  static const std::vector<JsonField<FactSpan>> f{
      checked_text<FactSpan>("id"),
      checked_text<FactSpan>("chapterId"),
      checked_text<FactSpan>("chapterTitle"),
      text<&FactSpan::filePath>("filePath"),
      u32<&FactSpan::startLine>("startLine"),
      u32<&FactSpan::endLine>("endLine"),
      checked_opt_text<FactSpan>("paragraphId"),
      checked_opt_text<FactSpan>("contextSnippet"),
  };
  return f;
}

const std::vector<JsonField<FactSpans>>& JsonRecord<FactSpans>::fields() {
  static const std::vector<JsonField<FactSpans>> f{record_list<&FactSpans::facts>("facts")};
  return f;
}

const std::vector<JsonField<SymbolIndexEntry>>& JsonRecord<SymbolIndexEntry>::fields() {
  static const std::vector<JsonField<SymbolIndexEntry>> f{
      text<&SymbolIndexEntry::filePath>("filePath"), text<&SymbolIndexEntry::name>("name"),
      text<&SymbolIndexEntry::kind>("kind"),         u32<&SymbolIndexEntry::startLine>("startLine"),
      u32<&SymbolIndexEntry::endLine>("endLine"),
  };
  return f;
}

const std::vector<JsonField<SymbolIndex>>& JsonRecord<SymbolIndex>::fields() {
  static const std::vector<JsonField<SymbolIndex>> f{record_list<&SymbolIndex::symbols>("symbols")};
  return f;
}

const std::vector<JsonField<FileIndexEntry>>& JsonRecord<FileIndexEntry>::fields() {
  static const std::vector<JsonField<FileIndexEntry>> f{
      text<&FileIndexEntry::path>("path"),
      u32<&FileIndexEntry::lineCount>("lineCount"),
      text<&FileIndexEntry::language>("language"),
  };
  return f;
}

const std::vector<JsonField<FileIndex>>& JsonRecord<FileIndex>::fields() {
  static const std::vector<JsonField<FileIndex>> f{record_list<&FileIndex::files>("files")};
  return f;
}

const std::vector<JsonField<BookLinkEntry>>& JsonRecord<BookLinkEntry>::fields() {
  static const std::vector<JsonField<BookLinkEntry>> f{
      text<&BookLinkEntry::filePath>("filePath"),
      text<&BookLinkEntry::name>("name"),
      text<&BookLinkEntry::kind>("kind"),
      u32<&BookLinkEntry::startLine>("startLine"),
      u32<&BookLinkEntry::endLine>("endLine"),
      text_list<&BookLinkEntry::chapterIds>("chapterIds"),
      text_list<&BookLinkEntry::factIds>("factIds"),
  };
  return f;
}

const std::vector<JsonField<BookLinks>>& JsonRecord<BookLinks>::fields() {
  static const std::vector<JsonField<BookLinks>> f{record_list<&BookLinks::links>("links")};
  return f;
}

// The fields of a BookLinkEntry, in its order and with its checks.
const std::vector<JsonField<BookLinkSpan>>& JsonRecord<BookLinkSpan>::fields() {
  // The last entry stores a count instead of the texts, so "factIds": ["a", "b"] gives a factCount
  // of 2.
  static const std::vector<JsonField<BookLinkSpan>> f{
      text<&BookLinkSpan::filePath>("filePath"),
      text<&BookLinkSpan::name>("name"),
      text<&BookLinkSpan::kind>("kind"),
      u32<&BookLinkSpan::startLine>("startLine"),
      u32<&BookLinkSpan::endLine>("endLine"),
      text_list<&BookLinkSpan::chapterIds>("chapterIds"),
      text_list_count<&BookLinkSpan::factCount>("factIds"),
  };
  return f;
}

const std::vector<JsonField<BookLinkSpans>>& JsonRecord<BookLinkSpans>::fields() {
  static const std::vector<JsonField<BookLinkSpans>> f{record_list<&BookLinkSpans::links>("links")};
  return f;
}

// Uses the scanner's own path rule. Lookups compare paths byte for byte, so a path must pass
// through here before it is compared: "./src\a.cpp " becomes "src/a.cpp".
std::string normalize_knowledge_path(std::string_view path) {
  return normalize_source_path(path);
}

fs::path knowledge_dir(const fs::path& book_dir) {
  return book_dir / "knowledge";
}

// Takes no lock, and neither do the other loaders here. A caller that needs two files from the
// same build holds the book's reading lock around both loads.
FactMap load_fact_map(const fs::path& book_dir) {
  return read_json_record_file<FactMap>(knowledge_dir(book_dir) / kFactMapFile);
}

namespace {

using json_detail::JsonCursor;

// Reads a record with `field(i)` reading the value of keys[i]; the first
// `required` keys must be given. An unknown key or a key given twice is left to
// the strict reader.
template <size_t N, class Field>
bool scan_record(JsonCursor& c, const std::array<std::string_view, N>& keys, size_t required,
                 Field&& field) {
  // Each key has one bit in the 32-bit `seen`, and `1u << required` below must stay a valid shift
  // even when all N keys are required.
  static_assert(N < 32);
  uint32_t seen = 0;
  size_t next = 0;  // keys mostly come in the written order
  auto is = [&keys](size_t i, std::string_view text) {
    return keys[i].size() == text.size() &&
           std::memcmp(keys[i].data(), text.data(), text.size()) == 0;
  };
  // The first callback handles a key and its value; the second offers the cursor the key expected
  // next, so that a file in written order needs hardly any key comparisons.
  const bool read = c.object(
      [&](std::string_view key) {
        // A key read as the one guessed is that key without a comparison.
        size_t i = 0;
        // `next` equals N once the last key has been read, so the bound is tested before
        // keys[next] is touched. A key that is not the expected one falls to the linear search.
        if (next < N && (key.data() == keys[next].data() || is(next, key))) {
          i = next;
        } else {
          while (i < N && !is(i, key)) ++i;
        }
        // i == N means that no key matched, and a set bit means that this one came before.
        // Returning false ends the scan of the whole file, not just of this record.
        if (i == N || ((seen >> i) & 1u)) return false;
        seen |= 1u << i;
        // The guess resumes behind the key just found. When a fact has no paragraphId, key 6 is
        // expected after endLine, the search finds contextSnippet at 7, and `next` becomes 8,
        // which means no further guess.
        next = i + 1;
        return field(i);
      },
      [&] { return next < N ? keys[next] : std::string_view(); });
  // The required keys are the low bits: for 6 of 8 keys the mask is (1 << 6) - 1 = 63, bits 0 to
  // 5, so bits 6 and 7 may be missing.
  const uint32_t all_required = (1u << required) - 1;
  return read && (seen & all_required) == all_required;
}

// A file holding {"<list_key>": [records]} and nothing else, each record read
// by `record`.
template <class Record>
bool scan_list_file(std::string_view text, std::string_view list_key, Record&& record) {
  JsonCursor c(text);
  bool found = false;
  const bool read = c.object([&](std::string_view key) {
    // A second list under the same key is refused too; otherwise its records would be appended to
    // those of the first.
    if (key != list_key || found) return false;
    found = true;
    return c.array([&] { return record(c); });
  });
  // `found` turns down an object without the list, such as {}, and at_end turns down text that
  // follows the closing brace.
  return read && found && c.at_end();
}

// A file read by its quick reader, or by the strict reader when the quick one
// cannot vouch for it.
template <class T>
T load_quickly(const fs::path& path, std::optional<T> (*scan)(std::string_view)) {
  // The text is read once and given to both readers, so the strict one judges the same bytes even
  // if a build swaps the file in between.
  const std::string text = read_json_file_text(path);
  if (std::optional<T> read = scan(text)) return std::move(*read);
  // Parse errors are raised only here, since a quick scan merely answers nothing; the path is
  // passed along for the message.
  return parse_json_record_file<T>(path, text);
}

}  // namespace

std::optional<FactSpans> scan_fact_spans(std::string_view text) {
  // The positions in this array are the case numbers of the switch below, and the first six are
  // the required keys. Reordering it means changing both.
  static constexpr std::array<std::string_view, 8> kKeys{
      "id",        "chapterId", "chapterTitle", "filePath",
      "startLine", "endLine",   "paragraphId",  "contextSnippet"};
  FactSpans out;
  const bool read = scan_list_file(text, "facts", [&](JsonCursor& c) {
    // The record is appended before it is read. The reference holds because the next record is
    // appended only after this one is finished, and a half-filled record is dropped with the whole
    // result when the scan fails.
    FactSpan& f = out.facts.emplace_back();
    return scan_record(c, kKeys, 6, [&](size_t field) {
      switch (field) {
        case 3:
          return c.string(&f.filePath);
        case 4:
          return c.u32(f.startLine);
        case 5:
          return c.u32(f.endLine);
        case 6:
        case 7:
          // An optional field may be given as null or as a string; neither is kept.
          return c.null() || c.string(nullptr);
        default:
          // The null target makes the cursor check and pass over the string without storing it.
          return c.string(nullptr);
      }
    });
  });
  if (!read) return std::nullopt;
  return out;
}

std::optional<BookLinkSpans> scan_book_link_spans(std::string_view text) {
  // Here all seven keys are required, and again the positions are the case numbers below.
  static constexpr std::array<std::string_view, 7> kKeys{
      "filePath", "name", "kind", "startLine", "endLine", "chapterIds", "factIds"};
  BookLinkSpans out;
  const bool read = scan_list_file(text, "links", [&](JsonCursor& c) {
    BookLinkSpan& l = out.links.emplace_back();
    return scan_record(c, kKeys, 7, [&](size_t field) {
      switch (field) {
        case 0:
          return c.string(&l.filePath);
        case 1:
          return c.string(&l.name);
        case 2:
          return c.string(&l.kind);
        case 3:
          return c.u32(l.startLine);
        case 4:
          return c.u32(l.endLine);
        case 5:
          // Each element is appended empty and then filled in place, which keeps the ids in file
          // order.
          return c.array([&] { return c.string(&l.chapterIds.emplace_back()); });
        default:
          return c.array([&] {
            // Counting before the string is read does no harm: if the read fails, the whole result
            // is discarded.
            ++l.factCount;
            return c.string(nullptr);
          });
      }
    });
  });
  if (!read) return std::nullopt;
  return out;
}

FactSpans load_fact_spans(const fs::path& book_dir) {
  return load_quickly(knowledge_dir(book_dir) / kFactMapFile, scan_fact_spans);
}

SymbolIndex load_symbol_index(const fs::path& book_dir) {
  return read_json_record_file<SymbolIndex>(knowledge_dir(book_dir) / kSymbolIndexFile);
}

FileIndex read_file_index(const fs::path& book_dir) {
  return read_json_record_file<FileIndex>(knowledge_dir(book_dir) / kFileIndexFile);
}

BookLinks load_book_links(const fs::path& book_dir) {
  return read_json_record_file<BookLinks>(knowledge_dir(book_dir) / kBookLinksFile);
}

BookLinkSpans load_book_link_spans(const fs::path& book_dir) {
  return load_quickly(knowledge_dir(book_dir) / kBookLinksFile, scan_book_link_spans);
}

namespace {

// Writes {"<key>": [ ...items... ]} with each item written by `item`.
template <class T, class F>
std::string list_file_text(std::string_view key, const std::vector<T>& items, size_t guess,
                           F&& item) {
  JsonPrettyWriter w;
  // `guess` is a rough number of bytes per item and the 32 covers the enclosing object. For 100
  // facts at 640 bytes this reserves 64032 bytes; a wrong guess affects only allocations, not the
  // text.
  w.reserve(items.size() * guess + 32);
  w.begin_object();
  w.key(key);
  w.begin_array();
  // With no items the array is closed right after it is opened, so the key is still written and
  // the strict list tables find their field.
  for (const T& t : items) {
    w.begin_object();
    item(w, t);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

// The folder is opened, and made if needed, before the write, because the file is then named
// relative to that open folder. The handle is released when the function returns.
void write_file(const fs::path& file, const std::string& text) {
  UniqueFd folder = open_or_make_folder(file.parent_path());
  write_file_atomic_at(folder.get(), file.filename().string(), text);
}

}  // namespace

std::string fact_map_text(const std::vector<FactMapEntry>& facts) {
  return list_file_text("facts", facts, 640, [](JsonPrettyWriter& w, const FactMapEntry& f) {
    w.member("id", f.id);
    w.member("chapterId", f.chapterId);
    w.member("chapterTitle", f.chapterTitle);
    w.member("filePath", f.filePath);
    w.member("startLine", f.startLine);
    w.member("endLine", f.endLine);
    // An absent optional field is left out altogether, unlike sourceHash in the meta file, which
    // is written as null.
    if (f.paragraphId) w.member("paragraphId", *f.paragraphId);
    if (f.contextSnippet) w.member("contextSnippet", *f.contextSnippet);
  });
}

std::string symbol_index_text(const std::vector<SymbolIndexEntry>& symbols) {
  return list_file_text("symbols", symbols, 200,
                        [](JsonPrettyWriter& w, const SymbolIndexEntry& s) {
                          w.member("filePath", s.filePath);
                          w.member("name", s.name);
                          w.member("kind", s.kind);
                          w.member("startLine", s.startLine);
                          w.member("endLine", s.endLine);
                        });
}

std::string file_index_text(const std::vector<FileIndexEntry>& files) {
  return list_file_text("files", files, 128, [](JsonPrettyWriter& w, const FileIndexEntry& f) {
    w.member("path", f.path);
    w.member("lineCount", f.lineCount);
    w.member("language", f.language);
  });
}

std::string book_links_text(const std::vector<BookLinkEntry>& links) {
  return list_file_text("links", links, 400, [](JsonPrettyWriter& w, const BookLinkEntry& l) {
    w.member("filePath", l.filePath);
    w.member("name", l.name);
    w.member("kind", l.kind);
    w.member("startLine", l.startLine);
    w.member("endLine", l.endLine);
    w.member("chapterIds", l.chapterIds);
    w.member("factIds", l.factIds);
  });
}

std::string knowledge_meta_text(const KnowledgeMeta& meta) {
  JsonPrettyWriter w;
  w.begin_object();
  w.member("version", meta.version);
  // The key is written in either case, so a reader can count on its presence and has only to tell
  // null from a text.
  w.key("sourceHash");
  if (meta.sourceHash) {
    w.string(*meta.sourceHash);
  } else {
    w.null();
  }
  w.member("lastBuiltAt", meta.lastBuiltAt);
  w.member("factCount", meta.factCount);
  w.member("symbolCount", meta.symbolCount);
  w.member("fileCount", meta.fileCount);
  w.end_object();
  return w.take();
}

void write_book_links(const fs::path& file, const std::vector<BookLinkEntry>& links) {
  write_file(file, book_links_text(links));
}

void write_knowledge_meta(const fs::path& file, const KnowledgeMeta& meta) {
  write_file(file, knowledge_meta_text(meta));
}

// An ordered_json keeps keys in the order of insertion, so the order of these assignments is the
// key order of the reply.
nlohmann::ordered_json fact_entry_json(const FactMapEntry& f) {
  nlohmann::ordered_json j;
  j["id"] = f.id;
  j["chapterId"] = f.chapterId;
  j["chapterTitle"] = f.chapterTitle;
  j["filePath"] = f.filePath;
  j["startLine"] = f.startLine;
  j["endLine"] = f.endLine;
  if (f.paragraphId) j["paragraphId"] = *f.paragraphId;
  if (f.contextSnippet) j["contextSnippet"] = *f.contextSnippet;
  return j;
}

nlohmann::ordered_json link_entry_json(const BookLinkEntry& l) {
  nlohmann::ordered_json j;
  j["filePath"] = l.filePath;
  j["name"] = l.name;
  j["kind"] = l.kind;
  j["startLine"] = l.startLine;
  j["endLine"] = l.endLine;
  j["chapterIds"] = l.chapterIds;
  j["factIds"] = l.factIds;
  return j;
}

nlohmann::ordered_json build_result_json(const KnowledgeBuildResult& r) {
  nlohmann::ordered_json j;
  j["factCount"] = r.factCount;
  j["symbolCount"] = r.symbolCount;
  j["fileCount"] = r.fileCount;
  j["rebuilt"] = r.rebuilt;
  return j;
}

}  // namespace qv
