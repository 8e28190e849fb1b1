// Symbol extraction against universal-ctags on a fixed sample of real code
// from the packages scripts/setup.sh installs. bench/symbols prints the same
// figures with the misses of one language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/symbol_oracle.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(SymbolAccuracy, MatchesCtagsOnPackagedCode) {
  const char* repo = std::getenv("QV_TEST_SOURCE_DIR");
  ASSERT_NE(repo, nullptr);
  test::TempDir scratch;
  for (const auto& language : test::symbol_corpus(repo)) {
    SCOPED_TRACE(language.name);
    auto files = test::sample_files(language, 40, scratch.path());
    ASSERT_GE(files.size(), 20u) << "too few " << language.name
                                 << " files: run scripts/setup.sh to install the corpus";
    auto score = test::score_language(language, files, test::run_ctags(files));
    ASSERT_GE(score.expected, 50u);
    auto sample = [](const std::vector<std::string>& items) {
      std::string out;
      for (size_t i = 0; i < items.size() && i < 10; ++i) out += "\n  " + items[i];
      return out;
    };
    EXPECT_GE(score.recall(), 0.95) << "missed:" << sample(score.missed);
    EXPECT_GE(score.precision(), 0.95) << "not in ctags:" << sample(score.unconfirmed);
    EXPECT_GE(score.end_accuracy(), 0.95) << "ends (ours/ctags):" << sample(score.wrong_ends);
  }
}

}  // namespace
}  // namespace qv
