#include "services/app_config/font_families.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  // On any machine the page keeps a generic family to fall back on.
  std::string sheet = interface_font_style_sheet();
  EXPECT_TRUE(sheet.starts_with(":root { --qv-font-ui: -apple-system, ")) << sheet;
  EXPECT_TRUE(sheet.ends_with(", sans-serif; }")) << sheet;
  // The machine's configuration stays loaded until it is released.
  FcFini();
}

// A page that is given no list falls back on the whole one, which must be
// the list the shell cuts down.
TEST(FontFamilies, TheStyleSheetsFallbackIsTheWholeList) {
  const char* root = std::getenv("QV_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream in(std::filesystem::path(root) / "ui/src/app/styles/base.css");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  std::string css;
  for (char c : text.str()) {
    bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (css.empty() || css.back() == ' ')) continue;
    if (space && !css.empty() && css.back() == '(') continue;
    if (c == ')' && !css.empty() && css.back() == ' ') css.pop_back();
    css += space ? ' ' : c;
  }
  std::string expected =
      "var(--qv-font-ui, " + css_font_family_list(interface_font_families()) + ")";
  EXPECT_NE(css.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace qv
