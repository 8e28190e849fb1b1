// Reading back a scan that the user interface hands to the host: the value
// `scan_project_command` answered, as a JSON object or as a JSON array of its
// 17 fields in declared order (the last three may be left off).
#pragma once

#include "common/json.h"
#include "services/scanner/scan.h"

namespace qv {

// Keys the record does not have are ignored. Absent `sourceFilesTotal`,
// `sourceFilesTruncated` and `scanWarning` read as 0, false and none;
// `scanWarning` may also be null. Throws RecordError (common/json_record.h) with the
// reason: "missing field `{}`", "invalid type: {}, expected {}", "invalid
// value: integer `{}`, expected u32|u64" or "invalid length {}, expected {}".
ProjectScanResult read_scan_result(const Json& value);

}  // namespace qv
