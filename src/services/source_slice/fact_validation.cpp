#include "services/source_slice/fact_validation.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "services/scanner/source_text.h"

namespace qv {

namespace {

struct CitedFile {
  uint32_t line_count = 0;
  std::vector<SourceSymbol> symbols;
};

// What a cited range is fitted with. A file the host opens whole gives all its
// lines and symbols. A longer one is read only as far as the cited end needs:
// when a line `end_line` exists the file counts as that long, which is all
// the fitting and the check look at, and it is fitted without symbols. A file
// that cannot be read counts as empty.
CitedFile read_cited_file(const ResolvedSourceFile& file, uint32_t end_line) {
  CitedFile out;
  try {
    struct stat st {};
    if (fstat(file.fd.get(), &st) != 0) return out;
    if (static_cast<uint64_t>(st.st_size) <= kMaxOpenFileBytes) {
      std::string text = read_source_text(file);
      out.line_count = static_cast<uint32_t>(count_split_lines(text));
      out.symbols = extract_symbols(text, file.relative);
      return out;
    }
    SourceLines lines(file.fd.get(), file.relative);
    uint32_t count = 0;
    while (count + 1 < end_line && lines.next(nullptr)) ++count;
    if (count + 1 >= end_line && !lines.at_end()) count = std::max<uint32_t>(end_line, 1);
    out.line_count = count;
  } catch (const AppError&) {
    out = {};
  }
  return out;
}

}  // namespace

FactValidation validate_chapter_facts(const std::string& source_path,
                                      const std::string& chapter_markdown) {
  FactValidation out;
  // Markers that name a missing file are looked for by name in one index.
  ProjectNameIndex names(source_path);
  for (FactMarker& marker : parse_fact_markers(chapter_markdown)) {
    ResolvedSourceFile file;
    try {
      file = resolve_source_file(source_path, marker.path, &names);
    } catch (const std::exception&) {
      out.invalid.push_back({std::move(marker), "文件不存在"});
      continue;
    }
    CitedFile cited = read_cited_file(file, marker.endLine);
    const uint32_t line_count = cited.line_count;
    auto [start, end] =
        snap_fact_range(marker.startLine, marker.endLine, line_count, cited.symbols);
    if (start <= end && end <= line_count) {
      out.valid.push_back({std::move(file.relative), start, end, std::move(marker.raw)});
    } else {
      out.invalid.push_back(
          {std::move(marker), "行号超出范围 (文件共 " + std::to_string(line_count) + " 行)"});
    }
  }
  return out;
}

nlohmann::ordered_json to_json(const FactValidation& validation) {
  nlohmann::ordered_json valid = nlohmann::ordered_json::array();
  for (const auto& m : validation.valid) valid.push_back(fact_marker_to_json(m));
  nlohmann::ordered_json invalid = nlohmann::ordered_json::array();
  for (const auto& issue : validation.invalid) {
    invalid.push_back(nlohmann::ordered_json{{"marker", fact_marker_to_json(issue.marker)},
                                             {"reason", issue.reason}});
  }
  return nlohmann::ordered_json{{"valid", std::move(valid)}, {"invalid", std::move(invalid)}};
}

}  // namespace qv
