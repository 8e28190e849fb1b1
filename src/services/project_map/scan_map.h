// The map a scan gives without a language model ("scan-heuristic"): modules
// from the entry files and core modules (or from the top-level folders), their
// layers, a learning path through them, the symbols of at most twelve entry
// and core files as key functions, and the diagrams. Its texts are fixed
// Chinese sentences.
#pragma once

#include <string>

#include "services/project_map/project_map.h"
#include "services/scanner/scan.h"

namespace qv {

// Builds the map of `scan` stamped `built_at`. Reads only the key-function
// files, each one a regular file inside the scan's folder (a path that is not
// relative, holds "..", or leads outside the folder is skipped, as is one
// that cannot be read as UTF-8). Never fails.
ProjectMap scan_project_map(const ProjectScanResult& scan, std::string built_at);

// Builds the map stamped with the current time and stores it as the source
// copy of the scan's `sourcePath` (never into a book). Fails with the data
// directory's error or the write's AppError; no map is answered then.
ProjectMap build_scan_project_map(const ProjectScanResult& scan);

}  // namespace qv
