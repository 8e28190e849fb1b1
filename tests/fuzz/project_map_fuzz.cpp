// The strict project-map reader and the scan reader over arbitrary text: no
// crash, and a map that reads survives a write and a read unchanged in both
// of its written forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/app_error.h"
#include "common/text.h"
#include "lib/command.h"
#include "services/project_map/project_map.h"
#include "services/project_map/scan_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!qv::is_valid_utf8(bytes)) return 0;
  const std::string_view text = qv::trim_unicode(bytes);
  if (text.empty()) return 0;

  try {
    qv::ProjectMap map = qv::read_project_map_text(text);
    const std::string pretty = qv::project_map_to_pretty_text(map);
    const std::string compact = qv::project_map_to_compact_text(map);
    if (!(qv::read_project_map_text(pretty) == map)) abort();
    if (!(qv::read_project_map_text(compact) == map)) abort();
    if (qv::project_map_to_compact_text(qv::read_project_map_text(pretty)) != compact) abort();
  } catch (const qv::RecordError&) {
  }

  qv::Json value = qv::Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  try {
    qv::ProjectScanResult scan = qv::read_scan_result(value);
    if (!(qv::read_scan_result(qv::scan_result_to_json(scan)).source_path == scan.source_path)) {
      abort();
    }
  } catch (const qv::RecordError&) {
  }
  return 0;
}
