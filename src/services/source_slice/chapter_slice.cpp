#include "services/source_slice/chapter_slice.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/app_error.h"
#include "services/scanner/source_text.h"
#include "services/source_slice/file_slice.h"
#include "services/source_slice/project_files.h"

namespace qv {

namespace {

// Files shorter than this are always given whole (or omitted).
constexpr size_t kAlwaysWholeBelow = 2501;
// Files up to this length are given whole when the whole file fits.
constexpr size_t kWholeWhenFitsUpTo = 3500;

// What of a key file the model is sent.
struct KeyFileText {
  enum class Kind { Text, TooLarge, Binary };
  Kind kind = Kind::Text;
  std::string text;  // decoded; empty when the file could not be read whole
};

KeyFileText read_key_file(const UniqueFd& file, const std::string& path) {
  struct stat st {};
  if (::fstat(file.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxOpenFileBytes) {
    return {KeyFileText::Kind::TooLarge, {}};
  }
  std::string bytes;
  try {
    bytes = read_open_file(file.get(), path, kMaxOpenFileBytes);
  } catch (const AppError&) {
    return {};  // a read error, or a file that grew past the bound while read
  }
  if (looks_binary(bytes)) return {KeyFileText::Kind::Binary, {}};
  return {KeyFileText::Kind::Text, decode_text_bytes(bytes)};
}

// Why a key file's content is left out, said to the model in its block and in
// the coverage note, so that it neither cites nor guesses at what it was not
// shown.
std::string left_out_reason(KeyFileText::Kind kind) {
  if (kind == KeyFileText::Kind::Binary) return "二进制文件，不是源码文本";
  return "文件大于 " + std::to_string(kMaxOpenFileBytes >> 20) + " MB，未读取";
}

}  // namespace

ChapterSourceSlice slice_chapter_sources(const std::string& source_path,
                                         const std::vector<std::string>& key_files,
                                         uint64_t max_bytes) {
  const ContainedFolder project = open_project_folder(source_path);

  ChapterSourceSlice out;
  std::vector<std::string> blocks;
  std::vector<std::string> sliced;
  std::vector<std::string> left_out;  // with the reason
  uint64_t used = 0;

  for (const std::string& entry : key_files) {
    std::string path = entry;
    std::replace(path.begin(), path.end(), '\\', '/');
    UniqueFd file = open_project_file(project, path);
    if (!file) continue;

    KeyFileText read = read_key_file(file, path);
    if (read.kind != KeyFileText::Kind::Text) {
      const std::string reason = left_out_reason(read.kind);
      blocks.push_back("### File: " + path + "\n> 已省略：" + reason + "，本章不能引用其内容");
      left_out.push_back(path + "（" + reason + "）");
      continue;
    }
    std::vector<std::string> lines = split_lines(read.text);
    const auto line_count = static_cast<uint32_t>(lines.size());
    std::vector<SourceSymbol> symbols = extract_symbols_from_lines(lines, path);
    out.fileLineCounts.push_back({path, line_count});
    out.symbols.push_back({path, symbols});

    auto whole_block = [&] {
      return source_block("### File: " + path + " (1-" + std::to_string(line_count) + ")",
                          number_source_lines(lines, 1));
    };
    const uint64_t remaining = max_bytes - used;
    std::string candidate;
    bool whole = lines.size() < kAlwaysWholeBelow;
    if (whole) {
      candidate = whole_block();
    } else if (lines.size() <= kWholeWhenFitsUpTo) {
      candidate = whole_block();
      whole = candidate.size() <= remaining;
    }
    if (!whole) {
      candidate = build_file_slice(path, lines, symbols);
      sliced.push_back(path);
    }

    if (candidate.size() <= remaining) {
      used += candidate.size();
      blocks.push_back(std::move(candidate));
    } else {
      blocks.push_back("### File: " + path + "\n> 已省略：超出本章源码 Token 预算");
    }
  }

  if (sliced.empty()) {
    out.coverageNote = "本章源码材料为 keyFiles 完整内容（每行附带绝对行号 L{num}: ）。";
  } else {
    std::string names;
    for (size_t i = 0; i < sliced.size(); ++i) {
      if (i > 0) names += ", ";
      names += sliced[i];
    }
    out.coverageNote =
        "以下文件采用「文件头 + 符号骨架大纲 + 核心数据结构与主干函数」精选切片（每行附带绝对行号 "
        "L{num}: ）：" +
        names;
  }
  if (!left_out.empty()) {
    std::string names;
    for (size_t i = 0; i < left_out.size(); ++i) {
      if (i > 0) names += ", ";
      names += left_out[i];
    }
    out.coverageNote += "\n以下文件未提供内容：" + names;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out.content += "\n\n";
    out.content += blocks[i];
  }
  return out;
}

nlohmann::ordered_json to_json(const ChapterSourceSlice& slice) {
  nlohmann::ordered_json counts = nlohmann::ordered_json::array();
  for (const auto& c : slice.fileLineCounts) {
    counts.push_back(nlohmann::ordered_json{{"path", c.path}, {"lineCount", c.lineCount}});
  }
  nlohmann::ordered_json symbols = nlohmann::ordered_json::array();
  for (const auto& s : slice.symbols) {
    symbols.push_back(
        nlohmann::ordered_json{{"path", s.path}, {"symbols", symbols_to_json(s.symbols)}});
  }
  return nlohmann::ordered_json{{"coverageNote", slice.coverageNote},
                                {"content", slice.content},
                                {"fileLineCounts", std::move(counts)},
                                {"symbols", std::move(symbols)}};
}

}  // namespace qv
