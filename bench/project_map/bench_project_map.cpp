// Times the two heuristic project maps against the work they stand beside:
//   bench_project_map scan <project folder>   the scan-heuristic map of the
//       project against the scan of the same project
//   bench_project_map book <book folder>      the book-derived map of the book
//       against loading the whole book as load_book_command does
// Each side runs several times; the medians and their ratio are printed. The
// book must lie in the current data directory's books folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/app_error.h"
#include "services/books/book_files.h"
#include "services/books/book_store.h"
#include "services/project_map/book_map.h"
#include "services/project_map/scan_map.h"
#include "services/scanner/scan.h"

namespace {

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* ours, double ours_ms, const char* reference, double reference_ms,
            double target) {
  std::printf("%s: %.1f ms, %s: %.1f ms\n", ours, ours_ms, reference, reference_ms);
  std::printf("%s / %s = %.3f (target <= %.1f)\n", ours, reference, ours_ms / reference_ms, target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_project_map scan|book <folder>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  try {
    if (mode == "scan") {
      qv::ProjectScanResult scan = qv::scan_project(folder, {});
      double scan_ms = median_ms(5, [&] { scan = qv::scan_project(folder, {}); });
      size_t reply = 0;
      double map_ms = median_ms(5, [&] {
        reply = qv::project_map_to_compact_text(qv::build_scan_project_map(scan)).size();
      });
      std::printf("%u files scanned, map reply of %zu bytes\n", scan.file_count, reply);
      report("scan-heuristic map", map_ms, "scan", scan_ms, 0.2);
    } else if (mode == "book") {
      const std::filesystem::path dir = qv::resolve_book_dir(folder);
      size_t bytes = 0;
      double load_ms = median_ms(15, [&] { bytes = qv::load_book(dir, folder).size(); });
      size_t reply = 0;
      double map_ms = median_ms(15, [&] {
        reply = qv::project_map_to_compact_text(qv::build_book_project_map(folder)).size();
      });
      std::printf("book reply of %zu bytes, map reply of %zu bytes\n", bytes, reply);
      report("book-derived map", map_ms, "load_book", load_ms, 2.0);
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      return 2;
    }
  } catch (const qv::AppError& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
