#include "services/source_slice/fact_validation.h"

#include "common/app_error.h"
#include "services/scanner/source_text.h"

namespace qv {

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
    std::string text;
    try {
      text = read_text_file(file.absolute);
    } catch (const std::exception&) {
      text.clear();
    }
    std::vector<std::string> lines = split_lines(text);
    const auto line_count = static_cast<uint32_t>(lines.size());
    auto [start, end] = snap_fact_range(marker.startLine, marker.endLine, line_count,
                                        extract_symbols_from_lines(lines, file.relative));
    if (start <= end && end <= line_count) {
      out.valid.push_back({std::move(file.relative), start, end, std::move(marker.raw)});
    } else {
      out.invalid.push_back(
          {std::move(marker), "行号超出范围 (文件共 " + std::to_string(line_count) + " 行)"});
    }
  }
  return out;
}

Json to_json(const FactValidation& validation) {
  Json valid = Json::array();
  for (const auto& m : validation.valid) valid.push_back(fact_marker_to_json(m));
  Json invalid = Json::array();
  for (const auto& issue : validation.invalid) {
    invalid.push_back(
        Json{{"marker", fact_marker_to_json(issue.marker)}, {"reason", issue.reason}});
  }
  return Json{{"valid", std::move(valid)}, {"invalid", std::move(invalid)}};
}

}  // namespace qv
