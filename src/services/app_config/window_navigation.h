// Where a window of the application may go. A window shows the page the
// application opened it with; nothing inside that page (a link, a form, a
// refresh, a script) moves it to another page, of the application or of
// anyone else.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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

enum class NavigationVerdict {
  Follow,    // the window goes there
  Refuse,    // the window stays on its page
  Download,  // the window stays on its page, and what the address holds is downloaded
};

// What becomes of a navigation of a window. It is followed when it is the
// load the application itself started, a reload of the page the window
// shows, or a move within that page (to one of its fragments). A link of the
// page to an object the page's own scripts made (a "blob:" address under
// `origin`, "scheme://host": the notes and script exports) is downloaded,
// never shown: a link whose download name the web view would not take (one
// with a line break) would otherwise turn the window into the object's text.
// Everything else is refused, a "data:" address included; a new window is
// never made this way.
NavigationVerdict window_navigation_verdict(const WindowNavigation& navigation,
                                            std::string_view origin);

// True when window_navigation_verdict follows the navigation.
inline bool window_may_navigate(const WindowNavigation& navigation, std::string_view origin) {
  return window_navigation_verdict(navigation, origin) == NavigationVerdict::Follow;
}

// True for an address that names content rather than a place ("blob:",
// "data:", in any case): a window never shows one as its page.
bool is_content_address(std::string_view url);

// The page the application itself loads into a window, from the start of
// that load until its page commits; meanwhile the window may go there (see
// `WindowNavigation::loading`). A page asked for earlier can still commit
// after the load started (the hidden page a window took over before that
// page had committed), and a web view reports the address last asked for at
// any commit: so the load ends only with a commit that follows the window's
// navigation to its address being let through.
class WindowLoad {
 public:
  // The application loads `url` into the window.
  void start(std::string url) {
    url_ = std::move(url);
    let_through_ = false;
  }
  // The address being loaded; empty when none is.
  const std::string& url() const { return url_; }
  // The window was let go to `target`.
  void let_through(std::string_view target) {
    if (!url_.empty() && target == url_) let_through_ = true;
  }
  // A page committed in the window.
  void committed() {
    if (!let_through_) return;
    url_.clear();
    let_through_ = false;
  }

 private:
  std::string url_;
  bool let_through_ = false;
};

}  // namespace qv
