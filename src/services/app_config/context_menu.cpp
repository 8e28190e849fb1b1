#include "services/app_config/context_menu.h"

#include <string>

namespace qv {

bool context_menu_label_removed(std::string_view label) {
  // The English needles are plain ASCII. No non-ASCII character lower-cases
  // to a run of these letters (U+0130 becomes "i" plus a combining dot), so
  // lower-casing the ASCII letters alone decides exactly as full Unicode
  // lower-casing would.
  std::string lower(label);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kLowerNeedles[] = {"inspect", "send tab to your devices",
                                                       "send to your devices"};
  static constexpr std::string_view kNeedles[] = {"检查", "发送标签页", "发送到您的设备"};
  for (std::string_view n : kLowerNeedles) {
    if (lower.find(n) != std::string::npos) return true;
  }
  for (std::string_view n : kNeedles) {
    if (label.find(n) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace qv
