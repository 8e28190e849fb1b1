// The knowledge index benchmark program:
//   bench_knowledge build <book folder> <project folder>   one index build
//   bench_knowledge search <book folder> <query>           one unified search
// Each prints a one-line summary.
#include <cstdio>
#include <cstring>
#include <string>

#include "services/knowledge/index_build.h"
#include "services/knowledge/search.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_knowledge build|search <book> <project|query>\n");
    return 2;
  }
  if (std::strcmp(argv[1], "build") == 0) {
    qv::KnowledgeBuildResult r = qv::build_knowledge_index(argv[2], std::string(argv[3]));
    std::printf("build: %u facts, %u symbols, %u files\n", r.factCount, r.symbolCount, r.fileCount);
    return 0;
  }
  qv::KnowledgeSearchResult r = qv::search_unified_knowledge(argv[2], argv[3], std::nullopt);
  std::printf("search: %llu hits, %zu items\n", static_cast<unsigned long long>(r.total),
              r.items.size());
  return 0;
}
