// Where a window of the application may go. A window shows the page the
// application opened it with; nothing inside that page (a link, a form, a
// refresh, a script) moves it to another page, of the application or of
// anyone else.
#pragma once

#include <string_view>

namespace qv {

enum class NavigationKind { Link, Form, BackForward, Reload, FormResubmit, Other };

struct WindowNavigation {
  // The address asked for.
  std::string_view target;
  // The address of the page the window shows now; empty before its first page.
  std::string_view current;
  // The address the application is loading into the window (its first page),
  // empty when it loads nothing.
  std::string_view loading;
  NavigationKind kind = NavigationKind::Other;
  // A new window asked for (a link with a target of its own, window.open).
  bool new_window = false;
};

// True when the window may follow the navigation: the load the application
// itself started, a reload of the page it shows, a move within that page (to
// one of its fragments), or a download of an object the page's own scripts
// made (under `origin`, "scheme://host"). Everything else is refused; a new
// window is never made this way.
bool window_may_navigate(const WindowNavigation& navigation, std::string_view origin);

}  // namespace qv
