#include "services/app_config/font_families.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv {
namespace {

// A configuration of its own: the DejaVu fonts, aliases bound strongly,
// equally and weakly, a family put before the name, one that replaces it,
// and nothing of the machine's.
FcConfig* test_config(const std::filesystem::path& cache) {
  std::string xml = R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>)" + cache.string() +
                    R"(</cachedir>
  <alias binding="strong"><family>Qv Aliased</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Qv Same</family><accept><family>DejaVu Sans</family></accept></alias>
  <alias><family>Qv Preferred</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias><family>Qv Weak</family><default><family>DejaVu Serif</family></default></alias>
  <match target="pattern">
    <test qual="any" name="family"><string>Qv Replaced</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Serif</string></edit>
  </match>
  <alias><family>DejaVu Sans</family><default><family>sans-serif</family></default></alias>
</fontconfig>)";
  FcConfig* config = FcConfigCreate();
  EXPECT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                             FcTrue));
  EXPECT_TRUE(FcConfigBuildFonts(config));
  return config;
}

TEST(FontFamilies, KeepsWhatAWebViewCouldDrawWithInOrder) {
  ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  test::TempDir cache;
  FcConfig* config = test_config(cache.path());
  std::vector<std::string> asked = {"-apple-system", "Qv Missing",  "DejaVu Sans",  "dejavu serif",
                                    "Segoe UI",      "Qv Aliased",  "Qv Same",      "Qv Weak",
                                    "Qv Preferred",  "Qv Replaced", "ui-monospace", "Monospace",
                                    "sans-serif"};
  std::vector<std::string> kept = {"-apple-system", "DejaVu Sans",  "dejavu serif", "Qv Aliased",
                                   "Qv Same",       "Qv Preferred", "Qv Replaced",  "ui-monospace",
                                   "Monospace",     "sans-serif"};
  EXPECT_EQ(usable_font_families(asked, config), kept);
  FcConfigDestroy(config);
}

TEST(FontFamilies, WritesACssListWithNamesQuoted) {
  EXPECT_EQ(css_font_family_list({"-apple-system", "Segoe UI", "O'Brien \\ Co", "sans-serif"}),
            "-apple-system, 'Segoe UI', 'O\\'Brien \\\\ Co', sans-serif");
  // On any machine each list keeps its generic family to fall back on.
  std::string sheet = interface_font_style_sheet();
  EXPECT_NE(sheet.find(" --qv-font-ui: -apple-system, "), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(", sans-serif;"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(" --qv-font-code: "), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("ui-monospace, monospace;"), std::string::npos) << sheet;
  // The machine's configuration stays loaded until it is released.
  FcFini();
}

// A page that is given no list falls back on the whole one, which must be
// the list the shell cuts down: every use of a list in the style sheets names
// it in full.
TEST(FontFamilies, TheStyleSheetsFallBackOnTheWholeLists) {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::map<std::string, int> uses;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / "ui/src")) {
    if (entry.path().extension() != ".css") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // Whitespace as one space, none just inside parentheses.
    std::string css;
    for (char c : text.str()) {
      bool space = c == ' ' || c == '\n' || c == '\t';
      if (space && (css.empty() || css.back() == ' ' || css.back() == '(')) continue;
      if (c == ')' && !css.empty() && css.back() == ' ') css.pop_back();
      css += space ? ' ' : c;
    }
    for (size_t at = css.find("var(--qv-font-"); at != std::string::npos;
         at = css.find("var(--qv-font-", at + 1)) {
      size_t comma = css.find(',', at);
      size_t close = css.find(')', at);
      ASSERT_LT(comma, close) << entry.path() << ": a list without its fallback";
      std::string property = css.substr(at + 4, comma - at - 4);
      std::string fallback = css.substr(comma + 2, close - comma - 2);
      auto list = std::find_if(interface_font_lists().begin(), interface_font_lists().end(),
                               [&](const FontList& l) { return l.property == property; });
      ASSERT_NE(list, interface_font_lists().end()) << entry.path() << ": " << property;
      EXPECT_EQ(fallback, css_font_family_list(list->families)) << entry.path() << ": " << property;
      ++uses[property];
    }
  }
  for (const FontList& list : interface_font_lists()) {
    EXPECT_GT(uses[list.property], 0) << list.property << " is used by no style sheet";
  }
}

}  // namespace
}  // namespace qv
