#include "services/app_config/window_navigation.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

constexpr std::string_view kOrigin = "quorvelant://app";
constexpr const char* kReader = "quorvelant://app/index.html?view=reader&bookId=b";

TEST(WindowNavigation, OnlyWhatTheApplicationAskedForMovesAWindow) {
  using K = NavigationKind;
  constexpr auto Follow = NavigationVerdict::Follow;
  constexpr auto Refuse = NavigationVerdict::Refuse;
  struct Case {
    const char* what;
    const char* target;
    const char* current;
    const char* loading;
    K kind;
    bool new_window;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      // What the application does.
      {"its first page", kReader, "", kReader, K::Other, false, Follow},
      {"a reload", kReader, kReader, "", K::Reload, false, Follow},
      {"a reload of a page that took another address", kReader, kReader, "", K::Reload, false,
       Follow},
      {"a fragment of the page", "quorvelant://app/index.html?view=reader&bookId=b#s2", kReader, "",
       K::Link, false, Follow},
      // A link to an object the page made is downloaded; the window stays.
      {"a download the page made", "blob:quorvelant://app/5f1c-9e", kReader, "", K::Link, false,
       NavigationVerdict::Download},
      // What a page's content may ask for.
      {"another view", "quorvelant://app/index.html?view=main", kReader, "", K::Link, false,
       Refuse},
      {"the hidden page", "quorvelant://app/index.html?view=spare&for=reader", kReader, "", K::Link,
       false, Refuse},
      {"the same page anew", kReader, kReader, "", K::Link, false, Refuse},
      {"the same page by a refresh", kReader, kReader, "", K::Other, false, Refuse},
      {"a web page", "http://127.0.0.1:9/", kReader, "", K::Link, false, Refuse},
      {"a web page in a new window", "https://example.org/", kReader, "", K::Link, true, Refuse},
      {"a form", "http://127.0.0.1:9/f", kReader, "", K::Form, false, Refuse},
      {"a local file", "file:///etc/hostname", kReader, "", K::Other, false, Refuse},
      {"back to another page", "quorvelant://app/index.html", kReader, "", K::BackForward, false,
       Refuse},
      {"a reload that goes elsewhere", "quorvelant://app/index.html?view=main", kReader, "",
       K::Reload, false, Refuse},
      {"a fragment of another page", "quorvelant://app/index.html?view=main#x", kReader, "",
       K::Link, false, Refuse},
      {"another page while the first loads", "quorvelant://app/index.html?view=main", "", kReader,
       K::Other, false, Refuse},
      {"a page before the first", "http://127.0.0.1:9/", "", "", K::Other, false, Refuse},
      {"an object of another origin", "blob:http://127.0.0.1:9/5f1c", kReader, "", K::Link, false,
       Refuse},
      {"an object of a look-alike origin", "blob:quorvelant://application/5f1c", kReader, "",
       K::Link, false, Refuse},
      {"an object by a refresh", "blob:quorvelant://app/5f1c", kReader, "", K::Other, false,
       Refuse},
      {"an empty address", "", kReader, "", K::Link, false, Refuse},
      // Content named by its address is never a window's page.
      {"a data address", "data:text/html,<p>x", kReader, "", K::Link, false, Refuse},
      {"a data address in capitals", "DATA:text/plain,x", kReader, "", K::Other, false, Refuse},
      {"an object as the first page", "blob:quorvelant://app/5f1c", "",
       "blob:quorvelant://app/5f1c", K::Other, false, Refuse},
      {"an object by a reload", "blob:quorvelant://app/5f1c", "blob:quorvelant://app/5f1c", "",
       K::Reload, false, Refuse},
      {"an object in a new window", "blob:quorvelant://app/5f1c", kReader, "", K::Link, true,
       Refuse},
  };
  for (const Case& c : cases) {
    WindowNavigation n{c.target, c.current, c.loading, c.kind, c.new_window};
    EXPECT_EQ(window_navigation_verdict(n, kOrigin), c.verdict) << c.what;
    EXPECT_EQ(window_may_navigate(n, kOrigin), c.verdict == Follow) << c.what;
  }
}

// A window that took over the hidden page before that page had committed
// loads its own page there, and the hidden page's commit can still come
// first (reported at the window's own address, the last one asked for). The
// window's own page is let through until that page has committed.
TEST(WindowNavigation, AWindowsOwnLoadOutlivesTheCommitOfThePageItReplaced) {
  constexpr const char* kSpare = "quorvelant://app/index.html?view=spare&for=reader";
  WindowLoad load;
  std::string current;
  // The window's policy check and its commits, as the shell does them.
  auto navigate = [&](const char* target) {
    WindowNavigation n{target, current, load.url(), NavigationKind::Other, false};
    bool allowed = window_may_navigate(n, kOrigin);
    if (allowed) load.let_through(target);
    return allowed;
  };
  auto commit = [&](const char* page) {
    load.committed();
    current = page;
  };

  load.start(kSpare);
  EXPECT_TRUE(navigate(kSpare));
  load.start(kReader);
  commit(kSpare);
  EXPECT_EQ(load.url(), kReader);
  EXPECT_TRUE(navigate(kReader));
  commit(kReader);
  EXPECT_EQ(load.url(), "");
  // Once it shows, the same page asked for again is a page's doing.
  EXPECT_FALSE(navigate(kReader));
}

}  // namespace
}  // namespace qv
