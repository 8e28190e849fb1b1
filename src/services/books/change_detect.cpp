#include "services/books/change_detect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_util.h"
#include "services/books/book_files.h"
#include "services/scanner/fingerprint.h"
#include "services/storage/data_dir.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSnapshotFolder = "source-snapshots";

// The part of "outline.json" that detection reads.
struct OutlineChapterView {
  std::string id;
  uint32_t order = 0;
  std::string title;
  std::vector<std::string> key_files;
  std::vector<std::string> depends_on;
};

struct OutlineFault {
  std::string reason;
};

OutlineFault invalid_type(const Json& v, const char* expected) {
  return OutlineFault{"invalid type: " + describe_json_unexpected(v) + ", expected " + expected};
}

std::string detect_text(const Json& v) {
  if (!v.is_string()) throw invalid_type(v, "a string");
  return v.get<std::string>();
}

std::vector<std::string> detect_text_list(const Json& v) {
  if (!v.is_array()) throw invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const Json& item : v) out.push_back(detect_text(item));
  return out;
}

uint32_t read_u32(const Json& v) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFFFFull) {
    return static_cast<uint32_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    throw OutlineFault{"invalid value: integer `" + std::to_string(v.get<int64_t>()) +
                       "`, expected u32"};
  }
  if (v.is_number_unsigned()) {
    throw OutlineFault{"invalid value: integer `" + std::to_string(v.get<uint64_t>()) +
                       "`, expected u32"};
  }
  throw invalid_type(v, "u32");
}

// A chapter written as an object, or as an array of its fields in order
// (id, order, title, keyFiles, dependsOn).
OutlineChapterView read_chapter(const Json& v) {
  OutlineChapterView c;
  if (v.is_array()) {
    if (v.size() < 3 || v.size() > 5) {
      throw OutlineFault{"invalid length " + std::to_string(v.size()) +
                         ", expected struct OutlineSimpleChapter with 5 elements"};
    }
    c.id = detect_text(v[0]);
    c.order = read_u32(v[1]);
    c.title = detect_text(v[2]);
    if (v.size() > 3 && !v[3].is_null()) c.key_files = detect_text_list(v[3]);
    if (v.size() > 4 && !v[4].is_null()) c.depends_on = detect_text_list(v[4]);
    return c;
  }
  if (!v.is_object()) throw invalid_type(v, "struct OutlineSimpleChapter");
  auto need = [&](const char* name) -> const Json& {
    auto it = v.find(name);
    if (it == v.end()) throw OutlineFault{std::string("missing field `") + name + "`"};
    return *it;
  };
  c.id = detect_text(need("id"));
  c.order = read_u32(need("order"));
  c.title = detect_text(need("title"));
  if (auto it = v.find("keyFiles"); it != v.end() && !it->is_null()) {
    c.key_files = detect_text_list(*it);
  }
  if (auto it = v.find("dependsOn"); it != v.end() && !it->is_null()) {
    c.depends_on = detect_text_list(*it);
  }
  return c;
}

std::vector<OutlineChapterView> read_outline(const fs::path& file) {
  std::string text = read_file_utf8(file);
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  body = trim_unicode(body);
  try {
    Json outline;
    try {
      outline = parse_json_strict(body);
    } catch (const JsonParseError& e) {
      throw OutlineFault{e.full()};
    }
    const Json* chapters = nullptr;
    if (outline.is_object()) {
      auto it = outline.find("chapters");
      if (it != outline.end()) chapters = &*it;
    } else if (outline.is_array()) {
      if (!outline.empty()) chapters = &outline[0];
    } else {
      throw invalid_type(outline, "struct OutlineSimple");
    }
    std::vector<OutlineChapterView> out;
    if (chapters == nullptr || chapters->is_null()) return out;
    if (!chapters->is_array()) throw invalid_type(*chapters, "a sequence");
    for (const Json& c : *chapters) out.push_back(read_chapter(c));
    return out;
  } catch (const OutlineFault& e) {
    throw AppError::message("Failed to parse outline.json at " + path_text(file) + ": " + e.reason);
  }
}

// True for a regular file itself (a link there does not count).
bool regular_file_at(const fs::path& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string text_or_empty(const Json& meta, const char* key) {
  if (!meta.is_object()) return "";
  auto it = meta.find(key);
  return it != meta.end() && it->is_string() ? it->get<std::string>() : "";
}

bool is_tree_hash(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Content by path; two files whose names read the same as text (invalid
// bytes replaced) count as one entry holding both digests.
using FileContents = std::map<std::string, std::string>;

FileContents contents_of(const std::vector<FileDigest>& files) {
  FileContents out;
  for (const auto& f : files) out[f.path] += to_hex(f.digest.data(), f.digest.size());
  return out;
}

// The fingerprint cache of a book folder. Detections of one book may run at
// once (a reader window and the main window); one lock keeps a snapshot from
// being pruned while another detection reads or writes it.
std::mutex snapshot_mutex;

fs::path snapshot_file(const fs::path& folder, const std::string& hash) {
  return folder / kSnapshotFolder / (hash + ".json");
}

// Where scans keep the fingerprints of a project folder.
fs::path scan_snapshot_home(const std::string& source_path) {
  return project_data_dir(source_path);
}

std::string snapshot_json(const std::string& hash, const FileContents& contents) {
  Json files = Json::array();
  for (const auto& [path, digest] : contents) files.push_back(Json::array({path, digest}));
  return to_compact_json(Json{{"treeHash", hash}, {"files", std::move(files)}});
}

std::optional<FileContents> load_snapshot(const fs::path& home, const std::string& hash) {
  if (!is_tree_hash(hash)) return std::nullopt;
  fs::path file = snapshot_file(home, hash);
  if (!regular_file_at(file)) return std::nullopt;
  try {
    Json doc = Json::parse(read_file_bytes(file));
    if (!doc.is_object() || doc.value("treeHash", std::string()) != hash) return std::nullopt;
    const Json& files = doc.at("files");
    FileContents out;
    for (const Json& entry : files) {
      out[entry.at(0).get<std::string>()] = entry.at(1).get<std::string>();
    }
    return out;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "change detection: ignored %s: %s\n", path_text(file).c_str(), e.what());
    return std::nullopt;
  }
}

// The source hash the stopped update of the book's "state.json" names; empty
// when there is none.
std::string stopped_update_hash(const fs::path& book_dir) {
  try {
    Json state = read_json_file(book_dir / "state.json");
    auto left = state.is_object() ? state.find("incrementalUpdate") : state.end();
    if (state.is_object() && left != state.end()) return text_or_empty(*left, "newSourceHash");
  } catch (const std::exception&) {
    // No state: nothing stopped.
  }
  return "";
}

// Stores the fingerprint `hash` unless it is there, then removes every other
// one but `keep` and the one the book's stopped update names. A failure only
// costs the next detection its comparison.
void store_snapshot(const fs::path& book_dir, const std::string& hash, const FileContents& contents,
                    const std::string& keep) {
  fs::path folder = book_dir / kSnapshotFolder;
  try {
    // Through the book folder's descriptor: a link standing for the folder
    // is refused, so nothing outside is written or removed.
    UniqueFd book = open_folder(book_dir);
    UniqueFd dir = make_folder_at(book.get(), kSnapshotFolder);
    const std::string name = hash + ".json";
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      write_file_atomic_at(dir.get(), name, snapshot_json(hash, contents));
    }
    // The source a stopped update was to be written from is still the one
    // it records when it is resumed.
    const std::string left = stopped_update_hash(book_dir);
    for (const std::string& entry : list_regular_files(dir.get())) {
      // Hidden entries are the atomic writer's temporaries, which it clears.
      if (entry == name || entry == keep + ".json" || entry == left + ".json" ||
          entry.starts_with(".")) {
        continue;
      }
      ::unlinkat(dir.get(), entry.c_str(), 0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "change detection: could not keep the fingerprint in %s: %s\n",
                 path_text(folder).c_str(), e.what());
  }
}

bool ends_with_component(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail &&
         text[text.size() - tail.size() - 1] == '/';
}

std::string chapter_label(const OutlineChapterView& c) {
  return "第 " + std::to_string(c.order) + " 章 · " + c.title;
}

std::string recommendation_for(size_t changed, size_t affected, uint64_t total, bool same_hash) {
  if (affected == 0) {
    return same_hash ? "当前源码与书籍版本完全一致，无需更新。"
                     : "检测到源码存在变动，但未直接命中已配置 keyFiles。推荐执行增量分析确认。";
  }
  if (affected * 2 < total) {
    return "检测到 " + std::to_string(changed) + " 个文件发生变动，级联影响 " +
           std::to_string(affected) + "/" + std::to_string(total) +
           " 个章节。推荐执行增量更新，将仅重新撰写受波及章节并自动重排全书。";
  }
  return "检测到变更波及 " + std::to_string(affected) + "/" + std::to_string(total) +
         " 个章节（≥50%）。建议全量重新生成全书，以保持宏观叙述与设计分析的一致性；亦可按需执行局部"
         "增量更新。";
}

}  // namespace

void keep_scan_fingerprint(const std::string& source_path, const std::string& hash,
                           const std::vector<FileDigest>& files) {
  try {
    // Level by level through descriptors: a link standing for the project's
    // folder, the fingerprint folder or a fingerprint is never followed, so
    // nothing outside is written or removed.
    UniqueFd home = open_folder(make_project_data_dir(source_path));
    std::lock_guard<std::mutex> lock(snapshot_mutex);
    UniqueFd folder = make_folder_at(home.get(), kSnapshotFolder);
    const std::string name = hash + ".json";
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      write_file_atomic_at(folder.get(), name, snapshot_json(hash, contents_of(files)));
    }
    // The newest few stay; a rescan of an unchanged tree renews its time.
    ::utimensat(folder.get(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    std::vector<std::pair<struct timespec, std::string>> kept;
    for (std::string& entry : list_regular_files(folder.get())) {
      // Only fingerprints: the atomic writer's temporaries are its own to clear.
      if (!entry.ends_with(".json") || !is_tree_hash(entry.substr(0, entry.size() - 5))) continue;
      if (::fstatat(folder.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kept.emplace_back(st.st_mtim, std::move(entry));
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                              : a.first.tv_nsec > b.first.tv_nsec;
    });
    for (size_t i = kScanFingerprintsKept; i < kept.size(); ++i) {
      ::unlinkat(folder.get(), kept[i].second.c_str(), 0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "change detection: could not keep the scan's fingerprint: %s\n", e.what());
  }
}

std::string normalize_key_file(std::string_view key) {
  std::string out(trim_unicode(key));
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.rfind("./", 0) == 0) out.erase(0, 2);
  return out;
}

bool key_file_matches(std::string_view path, std::string_view key) {
  if (path.empty() || key.empty()) return false;
  return path == key || ends_with_component(path, key) || ends_with_component(key, path);
}

namespace {

void require_source_folder(const std::string& source_path) {
  struct stat st;
  if (stat(source_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw AppError::message("源码目录不存在: " + echoed(source_path));
  }
}

}  // namespace

std::string current_source_hash(const std::string& source_path) {
  require_source_folder(source_path);
  return fingerprint_source_tree(source_path).hash;
}

AppError not_a_source_hash(std::string_view hash) {
  return AppError::message("不是该书源码的哈希：" + echoed(hash));
}

bool book_vouches_for_source_hash(const fs::path& book_dir, const std::string& hash) {
  if (!is_tree_hash(hash)) return false;
  try {
    if (text_or_empty(read_json_file(book_dir / "meta.json"), "sourceHash") == hash) return true;
  } catch (const std::exception&) {
    // No meta: vouched for by nothing it holds.
  }
  if (stopped_update_hash(book_dir) == hash) return true;
  std::lock_guard<std::mutex> lock(snapshot_mutex);
  return regular_file_at(snapshot_file(book_dir, hash));
}

void record_book_source_hash(const fs::path& book_dir, const std::string& hash,
                             const std::optional<std::string>& last_incremental_at,
                             const std::function<std::string(const std::string&)>& current_hash) {
  auto refused = [&] { return not_a_source_hash(hash); };
  if (!is_tree_hash(hash)) throw refused();
  if (last_incremental_at && !is_rfc3339_time(*last_incremental_at)) {
    throw AppError::message("lastIncrementalAt 不是时间：" + echoed(*last_incremental_at));
  }
  const fs::path meta_file = book_dir / "meta.json";
  Json meta = read_json_file(meta_file);
  if (!meta.is_object()) throw AppError::message("meta.json is not a JSON object");
  if (!book_vouches_for_source_hash(book_dir, hash)) {
    // Hashing the project reads every file: done outside the book's lock.
    const std::string source_path = text_or_empty(meta, "sourcePath");
    if (source_path.empty() || current_hash(source_path) != hash) throw refused();
  }
  BookLock lock(book_dir);
  meta = read_json_file(meta_file);
  if (!meta.is_object()) throw AppError::message("meta.json is not a JSON object");
  meta["sourceHash"] = hash;
  if (last_incremental_at) meta["lastIncrementalAt"] = *last_incremental_at;
  write_json_pretty(meta_file, meta);
}

std::string record_book_source_now(const fs::path& book_dir) {
  const fs::path meta_file = book_dir / "meta.json";
  auto read_meta = [&] {
    Json meta = read_json_file(meta_file);
    if (!meta.is_object()) throw AppError::message("meta.json is not a JSON object");
    return meta;
  };
  const std::string source_path = text_or_empty(read_meta(), "sourcePath");
  require_source_folder(source_path);
  // Hashing the project reads every file: done outside the book's lock.
  SourceTree tree = fingerprint_source_tree(source_path);
  {
    std::lock_guard<std::mutex> lock(snapshot_mutex);
    store_snapshot(book_dir, tree.hash, contents_of(tree.files), tree.hash);
  }
  BookLock lock(book_dir);
  Json meta = read_meta();
  meta["sourceHash"] = tree.hash;
  write_json_pretty(meta_file, meta);
  return tree.hash;
}

namespace {

// The chapters an update of the book to the source `hash` has still to
// rewrite, when one began (it runs, or it stopped); none otherwise.
std::optional<std::set<std::string>> update_left_for(const fs::path& book_dir,
                                                     const std::string& hash) {
  Json state;
  try {
    state = read_json_file(book_dir / "state.json");
  } catch (const std::exception&) {
    return std::nullopt;  // no state: no update
  }
  auto left = state.is_object() ? state.find("incrementalUpdate") : state.end();
  if (!state.is_object() || left == state.end() || !left->is_object() ||
      text_or_empty(*left, "newSourceHash") != hash) {
    return std::nullopt;
  }
  auto ids = left->find("chapterIds");
  if (ids == left->end() || !ids->is_array()) return std::nullopt;
  std::set<std::string> out;
  for (const Json& id : *ids) {
    if (id.is_string()) out.insert(id.get<std::string>());
  }
  return out;
}

}  // namespace

IncrementalChangeReport detect_incremental_changes(const fs::path& book_dir,
                                                   const std::string& source_path) {
  fs::path meta_file = book_dir / "meta.json";
  fs::path outline_file = book_dir / "outline.json";
  if (!regular_file_at(meta_file) || !regular_file_at(outline_file)) {
    throw AppError::message("书籍 meta.json 或 outline.json 不存在");
  }
  Json meta = read_json_file(meta_file);
  std::vector<OutlineChapterView> chapters = read_outline(outline_file);
  require_source_folder(source_path);

  IncrementalChangeReport r;
  r.book_id = text_or_empty(meta, "id");
  r.old_source_hash = text_or_empty(meta, "sourceHash");
  r.total_chapters = chapters.size();

  SourceTree tree = fingerprint_source_tree(source_path);
  r.new_source_hash = tree.hash;
  FileContents now = contents_of(tree.files);
  bool same = r.new_source_hash == r.old_source_hash;

  bool compared = same;  // an equal hash is a comparison of every file
  {
    std::lock_guard<std::mutex> lock(snapshot_mutex);
    if (!same) {
      // The book's own copy, else the one the scan it was planned from kept.
      auto before = load_snapshot(book_dir, r.old_source_hash);
      if (!before) {
        try {
          before = load_snapshot(scan_snapshot_home(source_path), r.old_source_hash);
        } catch (const std::exception&) {
          // No data directory: nothing to compare with.
        }
      }
      if (before) {
        compared = true;
        auto a = before->begin();
        auto b = now.begin();
        while (a != before->end() || b != now.end()) {
          if (b == now.end() || (a != before->end() && a->first < b->first)) {
            r.changed_files.push_back((a++)->first);
          } else if (a == before->end() || b->first < a->first) {
            r.changed_files.push_back((b++)->first);
          } else {
            if (a->second != b->second) r.changed_files.push_back(a->first);
            ++a;
            ++b;
          }
        }
      }
    }
    store_snapshot(book_dir, r.new_source_hash, now,
                   is_tree_hash(r.old_source_hash) ? r.old_source_hash : r.new_source_hash);
  }
  r.can_incremental = compared && !chapters.empty();

  // Chapters whose key files changed (each with the changed files its key
  // files name), or all of them when the tree changed in ways that cannot be
  // told apart.
  std::set<std::string> affected;
  std::map<std::string, std::set<std::string>> own_files;
  for (const auto& c : chapters) {
    if (!compared && !same) {
      affected.insert(c.id);
      continue;
    }
    for (const auto& raw : c.key_files) {
      std::string key = normalize_key_file(raw);
      for (const std::string& p : r.changed_files) {
        if (!key_file_matches(p, key)) continue;
        affected.insert(c.id);
        own_files[c.id].insert(p);
      }
    }
  }
  // Chapters that depend, directly or through others, on an affected one.
  for (bool grew = !affected.empty(); grew;) {
    grew = false;
    for (const auto& c : chapters) {
      if (affected.count(c.id)) continue;
      bool depends = std::any_of(c.depends_on.begin(), c.depends_on.end(),
                                 [&](const std::string& d) { return affected.count(d) > 0; });
      if (depends) {
        affected.insert(c.id);
        grew = true;
      }
    }
  }
  // An update to this very source has rewritten the chapters it has not left:
  // they are written from it already.
  if (auto left = update_left_for(book_dir, r.new_source_hash)) {
    std::erase_if(affected, [&](const std::string& id) { return !left->count(id); });
  }
  // Outline order: the last chapter of an id places it, the first names it.
  std::map<std::string, size_t> last_position;
  std::map<std::string, size_t> first_position;
  for (size_t i = 0; i < chapters.size(); ++i) {
    if (!affected.count(chapters[i].id)) continue;
    last_position[chapters[i].id] = i;
    first_position.emplace(chapters[i].id, i);
  }
  std::vector<std::pair<size_t, std::string>> ordered;
  for (const auto& [id, pos] : last_position) ordered.emplace_back(pos, id);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [pos, id] : ordered) {
    r.affected_chapter_ids.push_back(id);
    r.affected_chapter_titles.push_back(chapter_label(chapters[first_position[id]]));
    const auto& files = own_files[id];
    r.changed_files_by_chapter.emplace_back(id,
                                            std::vector<std::string>(files.begin(), files.end()));
  }
  r.recommendation = recommendation_for(r.changed_files.size(), r.affected_chapter_ids.size(),
                                        r.total_chapters, same);
  return r;
}

nlohmann::ordered_json incremental_change_report_to_json(const IncrementalChangeReport& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["bookId"] = r.book_id;
  out["oldSourceHash"] = r.old_source_hash;
  out["newSourceHash"] = r.new_source_hash;
  out["changedFiles"] = r.changed_files;
  out["affectedChapterIds"] = r.affected_chapter_ids;
  out["affectedChapterTitles"] = r.affected_chapter_titles;
  out["totalChapters"] = r.total_chapters;
  out["canIncremental"] = r.can_incremental;
  out["recommendation"] = r.recommendation;
  nlohmann::ordered_json by_chapter = nlohmann::ordered_json::object();
  for (const auto& [id, files] : r.changed_files_by_chapter) by_chapter[id] = files;
  out["changedFilesByChapter"] = std::move(by_chapter);
  return out;
}

}  // namespace qv
