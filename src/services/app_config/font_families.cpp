#include "services/app_config/font_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "common/text.h"

namespace qv {
namespace {

// Each list's fallback in the style sheets under ui/src is the same list
// (a test holds them together).
const std::vector<FontList> kFontLists = {
    // The interface's text.
    {"--qv-font-ui",
     {"-apple-system", "BlinkMacSystemFont", "Segoe UI", "Roboto", "Helvetica Neue", "PingFang SC",
      "Microsoft YaHei", "sans-serif"}},
    // Code, preformatted text and keys in the interface.
    {"--qv-font-mono",
     {"ui-monospace", "SFMono-Regular", "Menlo", "Monaco", "Consolas", "monospace"}},
    // Code in the books' text.
    {"--qv-font-code", {"JetBrains Mono", "Fira Code", "ui-monospace", "monospace"}},
    // Source files and their paths.
    {"--qv-font-source", {"ui-monospace", "SFMono-Regular", "Menlo", "Consolas", "monospace"}},
};

// Names CSS resolves itself rather than as a family of the system.
bool is_keyword(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kGeneric = {
      "serif",     "sans-serif", "monospace", "cursive",  "fantasy",
      "system-ui", "math",       "emoji",     "fangsong", "sans"};
  if (name.starts_with("-") || name.starts_with("ui-")) return true;
  return std::any_of(kGeneric.begin(), kGeneric.end(),
                     [&](std::string_view g) { return ascii_iequals(name, g); });
}

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// The pattern the configuration makes of a request for one family, with
// every family it adds.
Pattern configured(FcConfig* config, const std::string& family) {
  Pattern p(FcPatternCreate());
  if (!p) return p;
  FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, p.get(), FcMatchPattern);
  FcDefaultSubstitute(p.get());
  return p;
}

using AddedFamilies = std::vector<std::pair<std::string, bool>>;

// The families the configuration added after the first, each with whether it
// is bound firmly to the request: a weakly bound one is only a fallback,
// which a web view never takes in place of the family asked for.
AddedFamilies added_families(FcPattern* p) {
  AddedFamilies out;
  FcPatternIter iter;
  FcPatternIterStart(p, &iter);
  if (!FcPatternFindIter(p, &iter, FC_FAMILY)) return out;
  int count = FcPatternIterValueCount(p, &iter);
  for (int i = 1; i < count; ++i) {
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    if (FcPatternIterGetValue(p, &iter, i, &value, &binding) == FcResultMatch &&
        value.type == FcTypeString) {
      out.emplace_back(reinterpret_cast<const char*>(value.u.s), binding != FcValueBindingWeak);
    }
  }
  return out;
}

// Whether the configuration has a rule that replaces the name asked for or
// binds another family firmly to it (an alias the web view takes as the
// same family), beyond what it does for any name.
bool aliased(FcPattern* request, const std::string& family, const AddedFamilies& defaults) {
  FcChar8* first = nullptr;
  if (FcPatternGetString(request, FC_FAMILY, 0, &first) != FcResultMatch ||
      family != reinterpret_cast<const char*>(first)) {
    return true;
  }
  for (const auto& added : added_families(request)) {
    if (added.second && std::find(defaults.begin(), defaults.end(), added) == defaults.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace

const std::vector<FontList>& interface_font_lists() {
  return kFontLists;
}

std::vector<std::string> usable_font_families(const std::vector<std::string>& families,
                                              FcConfig* config) {
  // What the configuration adds to a name it has no rules for.
  Pattern unknown = configured(config, "qv-no-such-family-5c1e9a");
  AddedFamilies defaults = unknown ? added_families(unknown.get()) : AddedFamilies();

  std::vector<std::string> out;
  for (const std::string& family : families) {
    Pattern request = is_keyword(family) ? nullptr : configured(config, family);
    // Keywords are the web view's own; an aliased name may be taken.
    if (!request || aliased(request.get(), family, defaults)) {
      out.push_back(family);
      continue;
    }
    // Otherwise the family is drawn only if a font of that family is what
    // the match finds.
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, request.get(), &result));
    FcChar8* found = nullptr;
    if (match && FcPatternGetString(match.get(), FC_FAMILY, 0, &found) == FcResultMatch &&
        ascii_iequals(reinterpret_cast<const char*>(found), family)) {
      out.push_back(family);
    }
  }
  return out;
}

std::string css_font_family_list(const std::vector<std::string>& families) {
  std::string out;
  for (const std::string& family : families) {
    if (!out.empty()) out += ", ";
    if (is_keyword(family)) {
      out += family;
      continue;
    }
    out += '\'';
    for (char c : family) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    out += '\'';
  }
  return out;
}

std::string interface_font_style_sheet() {
  std::string sheet = ":root {";
  for (const FontList& list : kFontLists) {
    sheet += " " + list.property + ": " +
             css_font_family_list(usable_font_families(list.families)) + ";";
  }
  return sheet + " }";
}

}  // namespace qv
