// Shared by the project-map suites: golden files and small maps.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/project_map/project_map.h"
#include "support/temp_dir.h"

namespace qv::test {

// A file of tests/project_map/fixtures.
inline std::string map_fixture(const std::string& name) {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  return slurp(std::filesystem::path(root ? root : ".") / "tests/project_map/fixtures" / name);
}

// A map with one module and every optional field empty.
inline ProjectMap small_map(const std::string& title = "m") {
  ProjectMap map;
  map.built_at = "2026-01-01T00:00:00+00:00";
  map.overview.project_name = "p";
  ProjectMapModule module;
  module.id = "m";
  module.title = title;
  module.key_files = {"src/a.rs"};
  module.order = 1;
  map.modules.push_back(module);
  map.diagrams = {"flowchart TB", "flowchart LR", "flowchart LR", {}};
  return map;
}

}  // namespace qv::test
