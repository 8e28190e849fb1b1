// Scans a project folder the way scan_project_command does and prints its
// counts: bench_scan <folder>.
//
// bench_scan --edited <folder> <file> [rounds]: scans, then in each round
// appends a line to <file> (a path in the folder, dated an hour back so that
// the scan can vouch for it) and brings the scan up to date the way the
// project-map window does (reading again only what changed), alternating
// with a whole scan; prints the median of each and their ratio.
// bench_scan --renamed <folder> <file> [rounds]: the same with <file> saved as
// many editors save, by writing a new file and renaming it over the old one
// (its folder dated back too).
// bench_scan --read <folder>: the paths of the files the scan reads (the
// project's source, configuration and documentation; not pictures, archives
// and the like), each ended by a NUL, as `wc --files0-from=-` takes them.
// bench_scan --counted <folder>: of those, the files whose lines the scan
// counts (its source files; the others are read for the fingerprint only).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_error.h"
#include "services/scanner/classify.h"
#include "services/scanner/scan.h"

namespace {

void date_back(const std::string& path) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Adds a line to the file, in place or through a new file renamed over it.
void save_dated_back(const std::string& path, bool renamed) {
  const std::string written = renamed ? path + ".saving" : path;
  if (renamed) {
    std::filesystem::copy_file(path, written, std::filesystem::copy_options::overwrite_existing);
  }
  FILE* f = std::fopen(written.c_str(), "a");
  if (!f) throw qv::AppError::message("cannot write " + written);
  std::fputs("// edited\n", f);
  std::fclose(f);
  date_back(written);
  if (renamed) {
    std::filesystem::rename(written, path);
    date_back(std::filesystem::path(path).parent_path().string());
  }
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

int edited(const std::string& folder, const std::string& file, int rounds, bool renamed) {
  qv::ProjectScanResult kept = qv::scan_project(folder, {});
  std::vector<double> whole, refreshed;
  for (int round = 0; round < rounds; ++round) {
    save_dated_back(folder + "/" + file, renamed);
    auto t0 = std::chrono::steady_clock::now();
    qv::Rescan rescan = qv::rescan_changed_files(folder, {}, *kept.tree_status, *kept.memo);
    refreshed.push_back(ms_since(t0));
    if (!rescan.scan) {
      std::fprintf(stderr, "the scan could not be brought up to date\n");
      return 1;
    }
    t0 = std::chrono::steady_clock::now();
    qv::ProjectScanResult scan = qv::scan_project(folder, {});
    whole.push_back(ms_since(t0));
    if (scan.source_hash != rescan.scan->source_hash) {
      std::fprintf(stderr, "the two scans differ\n");
      return 1;
    }
    kept = std::move(*rescan.scan);
  }
  std::printf("whole scan %.1f ms, brought up to date %.1f ms (medians of %d): %.3f\n",
              median(whole), median(refreshed), rounds, median(refreshed) / median(whole));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc >= 4 ? argv[1] : "";
    if (mode == "--edited" || mode == "--renamed") {
      return edited(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 7, mode == "--renamed");
    }
    if (argc == 3 && (std::string(argv[1]) == "--read" || std::string(argv[1]) == "--counted")) {
      const bool counted_only = std::string(argv[1]) == "--counted";
      qv::ScanLimits limits;
      limits.max_paths = limits.max_files;
      qv::ProjectScanResult scan = qv::scan_project(argv[2], {}, limits);
      for (const std::string& path : scan.source_files) {
        if (!counted_only || qv::is_source_file(path)) {
          std::printf("%s/%s%c", argv[2], path.c_str(), '\0');
        }
      }
      return 0;
    }
    if (argc != 2) {
      std::fprintf(stderr,
                   "usage: bench_scan <folder> | bench_scan --edited|--renamed <folder> <file> "
                   "[rounds] | bench_scan --read|--counted <folder>\n");
      return 2;
    }
    qv::ProjectScanResult scan = qv::scan_project(argv[1], {});
    std::printf("%u files read, %llu lines counted (in the source files only), hash %s\n",
                scan.file_count, static_cast<unsigned long long>(scan.total_lines),
                scan.source_hash.c_str());
  } catch (const qv::AppError& e) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  return 0;
}
