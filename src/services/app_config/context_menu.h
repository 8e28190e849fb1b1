// Which entries are taken out of a web view's context menu: the developer
// tools' inspect entry and the entries that send the page to other devices,
// recognised by their English or simplified-Chinese labels.
#pragma once

#include <string_view>

namespace qv {

// True when an entry with this label is removed. Separators are never
// removed (the caller does not ask for them); an empty label is kept.
bool context_menu_label_removed(std::string_view label);

}  // namespace qv
