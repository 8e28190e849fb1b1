#include "services/app_config/window_navigation.h"

namespace qv {

namespace {

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

bool same_document(std::string_view a, std::string_view b) {
  return !a.empty() && without_fragment(a) == without_fragment(b);
}

}  // namespace

bool is_content_address(std::string_view url) {
  auto scheme_is = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return scheme_is("blob:") || scheme_is("data:");
}

NavigationVerdict window_navigation_verdict(const WindowNavigation& navigation,
                                            std::string_view origin) {
  using V = NavigationVerdict;
  if (navigation.new_window || navigation.target.empty()) return V::Refuse;
  const std::string_view target = navigation.target;
  // An object the page's own scripts made, named under its origin: its
  // download links (notes, scripts) lead there and stay on the page.
  if (navigation.kind == NavigationKind::Link && !navigation.current.empty() &&
      navigation.current.starts_with(origin) && target.starts_with("blob:") &&
      target.substr(5).starts_with(origin) && target.size() > 5 + origin.size() &&
      target[5 + origin.size()] == '/') {
    return V::Download;
  }
  if (is_content_address(target)) return V::Refuse;
  if (!navigation.loading.empty() && target == navigation.loading) return V::Follow;
  if (navigation.kind == NavigationKind::Reload) {
    return same_document(target, navigation.current) ? V::Follow : V::Refuse;
  }
  // A fragment of the page itself ("#section"): the page stays.
  if (target.find('#') != std::string_view::npos && same_document(target, navigation.current)) {
    return V::Follow;
  }
  return V::Refuse;
}

}  // namespace qv
