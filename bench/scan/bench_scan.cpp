// Scans a project folder the way scan_project_command does and prints its
// counts: bench_scan <folder>.
#include <cstdio>

#include "common/app_error.h"
#include "services/scanner/scan.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_scan <folder>\n");
    return 2;
  }
  try {
    qv::ProjectScanResult scan = qv::scan_project(argv[1], {});
    std::printf("%u files, %llu lines, hash %s\n", scan.file_count,
                static_cast<unsigned long long>(scan.total_lines), scan.source_hash.c_str());
  } catch (const qv::AppError& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
