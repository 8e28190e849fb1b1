// Symbol extraction benchmarks.
//   bench_symbols <folder>             reads every file below the folder the way
//                                      the source commands do (decoding included)
//                                      and extracts its symbols, on one thread
//   bench_symbols --accuracy <repo> [files per language] [language to detail]
//                                      recall, precision and end lines against
//                                      ctags on the packaged corpus
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/scanner/source_text.h"
#include "services/symbols/symbols.h"
#include "support/symbol_oracle.h"
#include "support/temp_dir.h"

namespace {

// Scores each language of the corpus on its own sample, with the ctags output for the same files
// as the reference. The result is the process exit status: 0 when no language fell short, 1
// otherwise.
int accuracy(const std::filesystem::path& repo, size_t count, const std::string& detail) {
  qv::test::TempDir scratch;
  bool all_met = true;
  for (const auto& language : qv::test::symbol_corpus(repo)) {
    auto files = qv::test::sample_files(language, count, scratch.path());
    auto tags = qv::test::run_ctags(files);
    auto score = qv::test::score_language(language, files, tags);
    // The unrounded ratios are compared, so a recall of 0.9496 prints as 95.0% and is still marked
    // as below 95%.
    bool met = score.recall() >= 0.95 && score.precision() >= 0.95 && score.end_accuracy() >= 0.95;
    // A language that falls short does not end the loop, so the table still covers the ones after
    // it.
    all_met = all_met && met;
    std::printf(
        "%-10s files %3zu  recall %5.1f%% (%zu/%zu)  precision %5.1f%% (%zu/%zu)  "
        "ends %5.1f%% (%zu/%zu)%s\n",
        language.name.c_str(), files.size(), 100 * score.recall(), score.found, score.expected,
        100 * score.precision(), score.confirmed, score.reported, 100 * score.end_accuracy(),
        score.ends_right, score.ends_known, met ? "" : "  below 95%");
    // The name must match exactly; one that matches no language adds no detail lines and raises no
    // error.
    if (language.name == detail) {
      for (const auto& m : score.missed) std::printf("  missed %s\n", m.c_str());
      for (const auto& m : score.unconfirmed) std::printf("  not in ctags %s\n", m.c_str());
      for (const auto& m : score.wrong_ends) std::printf("  end %s\n", m.c_str());
    }
  }
  return all_met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the argument count below, which would refuse this mode's longer command lines.
  if (argc >= 3 && std::string(argv[1]) == "--accuracy") {
    size_t count = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 60;
    return accuracy(argv[2], count, argc >= 5 ? argv[4] : "");
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_symbols <folder> | --accuracy <repo> [files] [language]\n");
    return 2;
  }
  namespace fs = std::filesystem;
  size_t files = 0, symbols = 0;
  // Links to folders are not followed, but a link to a regular file passes the check below and is
  // read.
  for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    std::string text = qv::read_text_file(entry.path());
    symbols += qv::extract_symbols(text, entry.path().filename().string()).size();
    ++files;
  }
  // No time is measured here, so a timing has to be taken around the whole process.
  std::printf("ours: %zu files, %zu symbols\n", files, symbols);
  return 0;
}
