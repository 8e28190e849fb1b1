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

bool window_may_navigate(const WindowNavigation& navigation, std::string_view origin) {
  if (navigation.new_window || navigation.target.empty()) return false;
  const std::string_view target = navigation.target;
  if (!navigation.loading.empty() && target == navigation.loading) return true;
  if (navigation.kind == NavigationKind::Reload) return same_document(target, navigation.current);
  // A fragment of the page itself ("#section"): the page stays.
  if (target.find('#') != std::string_view::npos && same_document(target, navigation.current)) {
    return true;
  }
  // An object URL names what a script of the page made; the page's own
  // download links (notes, scripts) lead there and stay on the page.
  if (navigation.kind == NavigationKind::Link && !navigation.current.empty() &&
      navigation.current.starts_with(origin) && target.starts_with("blob:") &&
      target.substr(5).starts_with(origin) && target.size() > 5 + origin.size() &&
      target[5 + origin.size()] == '/') {
    return true;
  }
  return false;
}

}  // namespace qv
