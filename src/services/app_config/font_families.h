// The interface's font lists, cut down to what the web views can use.
//
// A web view looks up every named family of a font list on its own, for every
// size and weight a page draws, and asks the system for each family that is
// not installed just as often as for one that is. The interface names families
// of several systems (few of them are on any one machine), so a page's first
// style pass spent most of its time on look-ups that find nothing. The shell
// asks once which of them the web views would accept and gives the pages only
// those; the font a page ends up with is the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using FcConfig = struct _FcConfig;

namespace qv {

// A font list of the interface's style sheets: the custom property the shell
// sets and the families in order, as the style sheets name them where the
// property is not set (a page outside the application).
struct FontList {
  std::string property;
  std::vector<std::string> families;
};
const std::vector<FontList>& interface_font_lists();

// The entries of `families` a web view could draw with, in their order.
// Keywords (generic families, `-apple-system`, `system-ui`, `ui-monospace`)
// are always kept: a web view may resolve them itself. A named family is
// kept when the system's font configuration matches it to a font of that
// family, the test the web view makes before it takes a family, or when the
// configuration puts another family before the name or binds one firmly to
// it (an alias the web view may accept). `config` is the font configuration
// to ask (nullptr: the current one).
std::vector<std::string> usable_font_families(const std::vector<std::string>& families,
                                              FcConfig* config = nullptr);

// `families` as a CSS font-family value: names quoted, keywords not.
std::string css_font_family_list(const std::vector<std::string>& families);

// The style sheet every page of the application gets: each of the
// interface's font lists with only the families this machine can draw.
std::string interface_font_style_sheet();

}  // namespace qv
