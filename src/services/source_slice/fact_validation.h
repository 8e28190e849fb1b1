// Checks the fact markers of a chapter against the project's files.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "services/source_slice/fact_markers.h"

namespace qv {

struct FactIssue {
  FactMarker marker;  // as parsed
  std::string reason;
};

struct FactValidation {
  std::vector<FactMarker> valid;  // with the fitted range and the resolved path
  std::vector<FactIssue> invalid;
};

// Every marker of the text, in order: valid when its file resolves inside the
// project and its fitted range lies within the file. Never fails.
FactValidation validate_chapter_facts(const std::string& source_path,
                                      const std::string& chapter_markdown);

nlohmann::ordered_json to_json(const FactValidation& validation);

}  // namespace qv
