#include "services/book_export/export_content.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json_record.h"
#include "common/text.h"
#include "services/book_export/safe_html.h"
#include "services/books/book_files.h"
#include "services/storage/data_dir.h"
#include "services/storage/export_dir.h"

namespace fs = std::filesystem;

namespace qv {
namespace {

using sv = std::string_view;

constexpr const char* kNoContent = "没有可导出的章节内容。";
constexpr sv kChapterBreak = "<!-- chapter-break -->";

// ------------------------------------------------------------- the records

const Json& field(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end()) throw RecordError{std::string("missing field `") + name + "`"};
  return *it;
}

const Json& object(const Json& v, const char* record) {
  if (!v.is_object()) throw record_type_error(v, record);
  return v;
}

std::string text_field(const Json& obj, const char* name) {
  const Json& v = field(obj, name);
  if (!v.is_string()) throw record_type_error(v, "a string");
  return v.get<std::string>();
}

const Json& list_field(const Json& obj, const char* name) {
  const Json& v = field(obj, name);
  if (!v.is_array()) throw record_type_error(v, "a sequence");
  return v;
}

// ------------------------------------------------------------- meta.json

std::optional<std::string> meta_text(const fs::path& book_dir, const char* key) {
  try {
    Json meta = read_json_file(book_dir / "meta.json");
    auto it = meta.is_object() ? meta.find(key) : meta.end();
    if (meta.is_object() && it != meta.end() && it->is_string()) return it->get<std::string>();
  } catch (const AppError&) {
  }
  return std::nullopt;
}

// ------------------------------------------------------------- sections

// The title a heading line gives: "# x" and "## x" do, "### x" and "#x" do
// not.
std::optional<std::string> heading_title(sv line) {
  line = trim_unicode(line);
  size_t skip = 0;
  if (line.starts_with("# ")) {
    skip = 2;
  } else if (line.starts_with("## ")) {
    skip = 3;
  } else {
    return std::nullopt;
  }
  return std::string(trim_unicode(line.substr(skip)));
}

std::optional<std::string> first_heading(sv piece) {
  size_t start = 0;
  while (start <= piece.size()) {
    size_t end = piece.find('\n', start);
    sv line = piece.substr(start, end == sv::npos ? sv::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto title = heading_title(line)) return title;
    if (end == sv::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::string read_merged_book(const fs::path& file) {
  return read_file_utf8(file);
}

std::string utc_stamp(SystemTime now) {
  return format_utc(now, "%Y%m%d-%H%M%S");
}

bool is_diagram_id(sv id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

BookExportInput read_book_export_input(const Json& value) {
  const Json& obj = object(value, "struct BookExportInput");
  BookExportInput input;
  for (const Json& item : list_field(obj, "sections")) {
    const Json& s = object(item, "struct BookExportSection");
    input.sections.push_back({text_field(s, "title"), text_field(s, "markdown")});
  }
  for (const Json& item : list_field(obj, "mermaidAssets")) {
    const Json& a = object(item, "struct MermaidExportAsset");
    input.mermaid_assets.push_back({text_field(a, "id"), text_field(a, "pngBase64")});
  }
  return input;
}

std::optional<std::string> choose_export_directory(HostContext& host,
                                                   const std::optional<std::string>& custom) {
  if (custom && is_valid_utf8(*custom) && !trim_unicode(*custom).empty()) return custom;
  if (auto stored = read_export_directory(host)) return stored->string();
  return std::nullopt;
}

std::string book_export_title(const fs::path& book_dir) {
  return meta_text(book_dir, "title").value_or("book");
}

std::string book_export_language(const fs::path& book_dir) {
  auto language = meta_text(book_dir, "bookLanguage");
  if (language && is_language_tag(*language)) return *language;
  return "zh-CN";
}

std::vector<BookExportSection> split_export_sections(std::string_view merged,
                                                     std::string_view language) {
  std::vector<BookExportSection> sections;
  size_t start = 0;
  while (start <= merged.size()) {
    size_t end = merged.find(kChapterBreak, start);
    sv piece = trim_unicode(merged.substr(start, end == sv::npos ? sv::npos : end - start));
    if (!piece.empty()) {
      std::string title = first_heading(piece).value_or(
          fill_text(book_texts(language).section_title, {std::to_string(sections.size() + 1)}));
      sections.push_back({std::move(title), std::string(piece)});
    }
    if (end == sv::npos) break;
    start = end + kChapterBreak.size();
  }
  return sections;
}

ExportContent resolve_export_content(const fs::path& book_dir,
                                     const std::optional<BookExportInput>& input) {
  ExportContent content;
  content.title = book_export_title(book_dir);
  content.language = book_export_language(book_dir);
  if (input) {
    if (input->sections.empty()) throw AppError::message(kNoContent);
    content.sections = input->sections;
    return content;
  }
  const fs::path merged = book_dir / "full-book.md";
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(merged, ec))) {
    content.sections = split_export_sections(read_merged_book(merged), content.language);
  } else {
    std::string joined;
    for (const BookChapterEntry& chapter : read_book_chapters(book_dir)) {
      if (!joined.empty()) joined.append("\n\n").append(kChapterBreak).append("\n\n");
      joined +=
          "## " +
          fill_text(book_texts(content.language).chapter_heading, {std::to_string(chapter.order)}) +
          " " + chapter.title + "\n\n" + chapter.content;
    }
    content.sections = split_export_sections(joined, content.language);
  }
  if (content.sections.empty()) throw AppError::message(kNoContent);
  return content;
}

std::string sanitize_export_file_name(std::string_view title) {
  std::string stem;
  size_t i = 0;
  while (i < title.size()) {
    char c = title[i];
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) {
      stem += c;
      ++i;
    } else {
      stem += '_';
      next_code_point(title, i);
    }
  }
  size_t first = stem.find_first_not_of('_');
  if (first == std::string::npos) return "book";
  size_t last = stem.find_last_not_of('_');
  stem = stem.substr(first, last - first + 1);
  if (stem.size() > 48) stem.resize(48);
  return stem;
}

std::string export_file_name(std::string_view title, std::string_view extension, SystemTime now) {
  return sanitize_export_file_name(title) + "-" + utc_stamp(now) + "." + std::string(extension);
}

fs::path resolve_export_directory(const fs::path& book_dir, const std::string& file_name,
                                  const std::optional<std::string>& folder) {
  fs::path dir;
  if (folder) {
    dir = fs::path(*folder);
    std::error_code ec;
    fs::file_status st = fs::status(dir, ec);
    if (ec || st.type() == fs::file_type::not_found) {
      std::error_code create_ec;
      fs::create_directories(dir, create_ec);
      if (create_ec) throw AppError::io(create_ec);
    }
    ec.clear();
    if (!fs::is_directory(fs::status(dir, ec)) || ec) {
      throw AppError::message("导出目录无效：" + *folder);
    }
  } else {
    try {
      dir = default_exports_dir();
    } catch (const AppError&) {
      dir = book_dir / "exports";
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (ec) throw AppError::io(ec);
    }
  }
  return dir / file_name;
}

fs::path reserve_export_file(const fs::path& wanted) {
  const fs::path folder = wanted.parent_path();
  const std::string stem = wanted.stem().string();
  const std::string ext = wanted.extension().string();
  for (int n = 1;; ++n) {
    fs::path candidate = n == 1 ? wanted : folder / (stem + "-" + std::to_string(n) + ext);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno == EINTR) {
      --n;
      continue;
    }
    if (errno != EEXIST || n >= 10000) throw AppError::io_errno(errno);
  }
}

void publish_export_file(const fs::path& written, const fs::path& reserved) {
  std::error_code ec;
  auto size = fs::file_size(written, ec);
  if (ec || size == 0) {
    fs::remove(written, ec);
    fs::remove(reserved, ec);
    throw AppError::message("导出文件为空：" + path_text(reserved));
  }
  // Readable like any other document the user saves.
  fs::permissions(written, fs::perms(0644), fs::perm_options::replace, ec);
  fs::rename(written, reserved, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(written, ignored);
    fs::remove(reserved, ignored);
    throw AppError::io(ec);
  }
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  sv body = text.substr(0, text.size() - padding);
  for (char c : body) {
    if (base64_value(c) < 0) return std::nullopt;
  }
  // The bits that padding leaves over must be zero.
  if (padding > 0) {
    int last = base64_value(body.back());
    if ((padding == 1 && (last & 0x3)) || (padding == 2 && (last & 0xF))) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  if (!text.empty()) {
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
  }
  out.resize(out.size() - padding);
  return out;
}

MermaidAssetMap build_asset_map(const std::optional<BookExportInput>& input, bool decode) {
  MermaidAssetMap assets;
  if (!input) return assets;
  for (const MermaidExportAsset& asset : input->mermaid_assets) {
    if (!is_diagram_id(asset.id)) continue;
    if (!decode) {
      assets[asset.id] = asset.png_base64;
    } else if (auto bytes = decode_base64_strict(asset.png_base64)) {
      // Stored as image/png: anything else would make the file invalid.
      if (bytes->starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
        assets[asset.id] = std::move(*bytes);
      }
    }
  }
  return assets;
}

nlohmann::ordered_json export_result_json(const fs::path& path, std::string_view format) {
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["exportPath"] = path_text(path);
  reply["format"] = format;
  return reply;
}

}  // namespace qv
