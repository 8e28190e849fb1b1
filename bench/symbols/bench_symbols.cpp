// Reads every file below a folder the way the source commands do (decoding
// included) and extracts its symbols, on one thread; prints the totals.
#include <cstdio>
#include <filesystem>
#include <string>

#include "services/scanner/source_text.h"
#include "services/symbols/symbols.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_symbols <folder>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  size_t files = 0, symbols = 0;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::string text = qv::read_text_file(entry.path());
    symbols += qv::extract_symbols(text).size();
    ++files;
  }
  std::printf("ours: %zu files, %zu symbols\n", files, symbols);
  return 0;
}
