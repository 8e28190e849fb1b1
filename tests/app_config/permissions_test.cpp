/*
 * Checks which window may call which plugin operation, and which URLs and paths may be opened
 * outside the application. A capability ties window label patterns to a list of operations, and a
 * call is allowed when some capability matches both. The opener checks work the other way round:
 * they return nothing when the target is admitted and the refusal message otherwise.
 */
#include "services/app_config/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(Permissions, WindowLabelsAgainstTheStandardSet) {
  PermissionSet set = PermissionSet::standard();
  struct Case {
    const char* label;
    bool covered;
  };
  // Patterns cover the whole label and respect case, so "Main", "main2" and "xreader-1" fail. The
  // star may stand for nothing, which admits "pdf-export-".
  const Case cases[] = {
      {"main", true},         {"reader-abc", true},
      {"code-abc", true},     {"project-map-abc", true},
      {"pdf-export-3", true}, {"pdf-export-", true},
      {"pdfexport-1", false}, {"main2", false},
      {"Main", false},        {"", false},
      {"xreader-1", false},
  };
  for (const Case& c : cases) {
    for (const char* op : {"plugin:window|show", "plugin:window|set_focus",
                           "plugin:webview|create_webview_window", "plugin:event|emit",
                           "plugin:http|fetch", "plugin:dialog|open", "plugin:opener|open_url"}) {
      EXPECT_EQ(set.allowed(op, c.label), c.covered) << c.label << " " << op;
    }
  }
  // Both capabilities cover a reader window; only the first covers main.
  EXPECT_EQ(set.grants("plugin:event|emit", "reader-1"),
            (std::vector<std::string>{"main-windows", "secondary-windows"}));
  EXPECT_EQ(set.grants("plugin:event|emit", "main"), (std::vector<std::string>{"main-windows"}));
}

// This window gets a capability of its own, so an operation added to the other lists must not
// reach it unnoticed.
TEST(Permissions, TheRepresentationWindowReachesOnlyTheHttpFacility) {
  PermissionSet set = PermissionSet::standard();
  // Model requests and their streamed bodies, cancellable.
  for (const char* op :
       {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
        "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
    EXPECT_EQ(set.grants(op, "rep-paragraphs-demo"),
              (std::vector<std::string>{"representation-window"}))
        << op;
  }
  // Nothing else any other window holds: every other granted operation is refused.
  size_t refused = 0;
  // The first capability's list stands for what the other windows hold. Five of its 120 operations
  // belong to the HTTP plugin and are skipped, which leaves 115; the count also shows that the
  // loop really ran.
  for (const std::string& op : set.capabilities()[0].operations) {
    if (op.starts_with("plugin:http|")) continue;
    EXPECT_FALSE(set.allowed(op, "rep-topics-view")) << op;
    ++refused;
  }
  EXPECT_EQ(refused, 115u);
}

// "fetchx" shows that operation names are compared whole, since "fetch" is granted. The label
// "other" matches no capability at all.
TEST(Permissions, UngrantedOperationsAreRefusedEverywhere) {
  PermissionSet set = PermissionSet::standard();
  for (const char* op :
       {"plugin:window|close", "plugin:window|unminimize", "plugin:window|minimize",
        "plugin:window|set_title", "plugin:window|hide", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:fs|read_file", "plugin:shell|execute",
        "plugin:webview|set_webview_zoom", "plugin:window|create", "plugin:http|fetchx"}) {
    for (const char* label : {"main", "reader-1", "pdf-export-1", "other"}) {
      EXPECT_FALSE(set.allowed(op, label)) << op << " " << label;
    }
  }
  EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

// The set drops duplicates, so equal sizes mean that no operation is listed twice. The second
// capability must repeat the first one's list in the same order.
TEST(Permissions, GrantListHasEveryOperationOnce) {
  PermissionSet set = PermissionSet::standard();
  ASSERT_EQ(set.capabilities().size(), 3u);
  const auto& ops = set.capabilities()[0].operations;
  EXPECT_EQ(ops.size(), 120u);
  std::set<std::string> unique(ops.begin(), ops.end());
  EXPECT_EQ(unique.size(), ops.size());
  EXPECT_EQ(set.capabilities()[1].operations, ops);
}

// The prefix is compared with regard to case, so "Plugin:" marks no plugin operation.
TEST(Permissions, PluginPrefix) {
  EXPECT_TRUE(is_plugin_operation("plugin:event|emit"));
  EXPECT_FALSE(is_plugin_operation("scan_project_command"));
  EXPECT_FALSE(is_plugin_operation("Plugin:event|emit"));
}

TEST(Permissions, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // The pattern must use up the whole text: "a*c" fails on "abcd" because of the final d. In
  // "a*b*c" against "axbxbxc" the second star has to take "xbx" if the first b is matched at once.
  const Case cases[] = {
      {"*", "", true},
      {"a*", "a", true},
      {"a*c", "abbbc", true},
      {"a*c", "abcd", false},
      {"*b*", "abc", true},
      {"a**b", "ab", true},
      {"a*b*c", "axbxbxc", true},
      {"abc", "abd", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(OpenerScope, Urls) {
  struct Case {
    const char* url;
    bool admitted;
  };
  // Schemes are compared without regard to case, both when admitting ("HTTPS:") and when refusing
  // ("FILE:"). Anything outside mailto, tel, http and https is refused here, the empty string
  // included.
  const Case cases[] = {
      {"mailto:someone@example.com", true},
      {"tel:+8610123", true},
      {"https://example.com/a?b#c", true},
      {"http://127.0.0.1:8080/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", true},
      {"MailTo:someone@example.com", true},
      {"FILE:///etc/passwd", false},
      {"ftp://example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto r = check_open_url(c.url, std::nullopt);
    EXPECT_EQ(!r.has_value(), c.admitted) << c.url;
    if (r) {
      EXPECT_EQ(*r, std::string("Not allowed to open url ") + c.url);
    }
  }
  // Naming a program does not widen the scope; it only adds its name to the message.
  EXPECT_EQ(check_open_url("file:///x", std::string("firefox")),
            "Not allowed to open url file:///x with firefox");
}

TEST(OpenerScope, PathsInsideTheRootsOnly) {
  test::TempDir dir;
  fs::path data = dir / "data";
  fs::path exports = dir / "exports";
  fs::create_directories(data / "books");
  fs::create_directories(exports);
  dir.write("data/exports/book.epub", "x");
  dir.write("outside/secret.txt", "x");
  // A link that lies inside a root but leads out of it, for the case below.
  fs::create_symlink(dir / "outside", data / "link");
  std::vector<fs::path> roots = {data, exports};

  struct Case {
    fs::path path;
    bool admitted;
  };
  // A path is judged by where it leads: "books/../../outside" climbs out of data, and the link is
  // followed to its target. The file need not exist yet, so an export can be checked before it is
  // written. "data-other" begins with the same letters as a root but is a different directory, and
  // relative paths are refused.
  const Case cases[] = {
      {data, true},
      {data / "exports" / "book.epub", true},
      {exports / "not-yet-written.pdf", true},
      {data / "books" / ".." / ".." / "outside" / "secret.txt", false},
      {data / "link" / "secret.txt", false},
      {dir / "outside", false},
      {dir / "data-other", false},
      {fs::path("relative/file"), false},
      {fs::path("/"), false},
  };
  for (const Case& c : cases) {
    auto r = check_open_path(c.path.string(), roots, std::nullopt);
    EXPECT_EQ(!r.has_value(), c.admitted) << c.path;
    if (r) {
      // The message repeats the path as it was asked for, not as it was resolved.
      EXPECT_EQ(*r, "Not allowed to open path " + c.path.string());
    }
  }
  // An empty list of roots admits nothing, not even a path under data.
  EXPECT_TRUE(check_open_path((data / "x").string(), {}, std::nullopt).has_value());
  EXPECT_EQ(*check_open_path("/etc", roots, std::string("nautilus")),
            "Not allowed to open path /etc with nautilus");
}

}  // namespace
}  // namespace qv
