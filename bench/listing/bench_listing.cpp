// Lists a project folder the way list_project_files_command does and prints
// what it found: bench_listing <folder>.
#include <cstdio>

#include "common/app_error.h"
#include "services/scanner/listing.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_listing <folder>\n");
    return 2;
  }
  try {
    qv::ProjectFileList list = qv::list_project_files_walk(argv[1], {});
    std::printf("%u files counted, %zu listed\n", list.file_count, list.files.size());
  } catch (const qv::AppError& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
