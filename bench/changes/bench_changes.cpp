// The two change detectors as the commands run them, for timing against
// reference tools:
//   bench_changes detect <project>   incremental detection for a fresh book
//   bench_changes radar <project>    the Git change radar
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "services/books/change_detect.h"
#include "services/change_radar/change_radar.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s detect|radar <project>\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  std::string project = argv[2];
  auto start = std::chrono::steady_clock::now();
  if (mode == "detect") {
    // A fresh book each run, so that its fingerprint is written as after a change.
    char tmpl[] = "/tmp/qv-bench-book-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::path book = tmpl;
    qv::write_json_pretty(book / "meta.json", {{"id", "bench"}, {"sourceHash", ""}});
    qv::write_json_pretty(
        book / "outline.json",
        {{"chapters", {{{"id", "c1"}, {"order", 1}, {"title", "One"}, {"keyFiles", {"pkg0"}}}}}});
    qv::IncrementalChangeReport r = qv::detect_incremental_changes(book, project);
    fs::remove_all(book);
    std::fprintf(stderr, "detect: %s, %zu affected\n", r.new_source_hash.c_str(),
                 r.affected_chapter_ids.size());
  } else if (mode == "radar") {
    qv::ChangeImpactReport r = qv::analyze_change_impact(project, "bench", {}, {});
    std::fprintf(stderr, "radar: %llu files, %zu contexts, git %d\n",
                 static_cast<unsigned long long>(r.total_changed_files), r.modified_symbols.size(),
                 r.has_git ? 1 : 0);
  } else {
    return 2;
  }
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::fprintf(stderr, "%.1f ms\n", ms.count());
  return 0;
}
