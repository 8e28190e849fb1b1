// The knowledge index benchmark program:
//   bench_knowledge build <book folder> <project folder> [runs]
//   bench_knowledge search <book folder> <query> [runs]
// Runs one index build or one unified search `runs` times (default 1) in this
// process, as the long-lived host runs them, and prints the result and, for
// more than one run, the median time of the runs after the first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/knowledge/index_build.h"
#include "services/knowledge/search.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bench_knowledge build|search <book> <project|query> [runs]\n");
    return 2;
  }
  const bool build = std::strcmp(argv[1], "build") == 0;
  const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
  std::vector<double> times;
  std::string summary;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (build) {
      qv::KnowledgeBuildResult r = qv::build_knowledge_index(argv[2], std::string(argv[3]));
      summary = "build: " + std::to_string(r.factCount) + " facts, " +
                std::to_string(r.symbolCount) + " symbols, " + std::to_string(r.fileCount) +
                " files";
    } else {
      qv::KnowledgeSearchResult r = qv::search_unified_knowledge(argv[2], argv[3], std::nullopt);
      summary = "search: " + std::to_string(r.total) + " hits, " + std::to_string(r.items.size()) +
                " items";
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::printf("%s\n", summary.c_str());
  if (runs > 1) {
    std::vector<double> warm(times.begin() + 1, times.end());
    std::sort(warm.begin(), warm.end());
    std::printf("median %.2f ms\n", warm[warm.size() / 2]);
  }
  return 0;
}
