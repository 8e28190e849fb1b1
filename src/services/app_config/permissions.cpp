/*
 * Answers two kinds of question: may a window call a shell operation, and may the opener take a
 * given URL or path. A permission set holds named capabilities, and a grant needs one capability
 * that matches both the window label and the operation, so a label that fits no pattern gets
 * nothing. The opener checks stand apart from that set and return refusal text, or nothing when
 * the target is admitted. Window patterns and URL patterns go through the same glob matcher.
 */
#include "services/app_config/permissions.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "common/text.h"

namespace qv {

namespace fs = std::filesystem;

// Only the latest star is remembered, since whatever an earlier star took can stay as it is. With
// "a*bc" against "abbc" the star first takes nothing, "b" matches and then "c" fails on the second
// "b"; the star is widened to one character, and "bc" matches the rest.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with back-tracking to the last star.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison, so a "*" in the text cannot use up the
    // pattern's star as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // Each retry gives the star one more character and mark never moves back, so the loop ends.
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so a remaining literal means failure: "main" does not match "mai".
  return p == pattern.size();
}

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  return glob_matches(pattern, label);
}

PermissionSet::PermissionSet(std::vector<Capability> capabilities)
    : capabilities_(std::move(capabilities)) {}

namespace {

// Builds full names such as "plugin:event|emit". They are later compared exactly, so an operation
// missing here is refused to the main and secondary windows under the standard set, and one added
// here reaches both groups. The representation window has its own list, which must be changed
// separately.
std::vector<std::string> granted_operations() {
  struct Group {
    const char* extension;
    std::vector<const char*> operations;
  };
  const std::vector<Group> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
        "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_focus",
        "show",
        "theme",
        "title"}},
      {"dialog", {"message", "open", "save"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
        "reset", "save", "set", "values"}},
  };
  std::vector<std::string> out;
  for (const Group& g : groups) {
    for (const char* op : g.operations) {
      out.push_back(std::string("plugin:") + g.extension + "|" + op);
    }
  }
  return out;
}

// The representation window reads its scan and source files through the
// application's own commands and reaches the language model only through the
// HTTP facility; it opens no windows, dialogs or outside programs and sends no
// events, so it gets the HTTP operations and nothing else.
std::vector<std::string> representation_operations() {
  std::vector<std::string> out;
  for (const char* op :
       {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}) {
    out.push_back(std::string("plugin:http|") + op);
  }
  return out;
}

}  // namespace

PermissionSet PermissionSet::standard() {
  std::vector<std::string> ops = granted_operations();
  return PermissionSet({
      Capability{
          "main-windows", {"main", "reader-*", "code-*", "project-map-*", "pdf-export-*"}, ops},
      Capability{"secondary-windows", {"reader-*", "code-*", "project-map-*"}, ops},
      Capability{"representation-window", {"rep-*"}, representation_operations()},
  });
}

// Capabilities are reported in their stored order, each at most once because both inner loops stop
// at the first hit. In the standard set "reader-1" calling "plugin:event|emit" yields
// "main-windows" and "secondary-windows", "main" yields only the first, and "rep-1" yields an
// empty list.
std::vector<std::string> PermissionSet::grants(std::string_view operation,
                                               std::string_view label) const {
  std::vector<std::string> out;
  for (const Capability& cap : capabilities_) {
    bool window_ok = false;
    for (const std::string& pattern : cap.windows) {
      if (window_pattern_matches(pattern, label)) {
        window_ok = true;
        break;
      }
    }
    if (!window_ok) continue;
    for (const std::string& op : cap.operations) {
      if (op == operation) {
        out.push_back(cap.name);
        break;
      }
    }
  }
  return out;
}

bool is_plugin_operation(std::string_view name) {
  return name.starts_with("plugin:");
}

std::string acl_refusal(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& opener_url_scope() {
  static const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return scope;
}

namespace {

std::string with_suffix(const std::optional<std::string>& with) {
  return with ? " with " + *with : std::string();
}

}  // namespace

std::optional<std::string> check_open_url(std::string_view url,
                                          const std::optional<std::string>& with) {
  // Schemes are case-insensitive; the patterns name them in lower case.
  std::string normalized(url);
  const size_t colon = normalized.find(':');
  // Only the part before the first colon is lowered, as the rest may depend on case: "MailTo:X" is
  // tested as "mailto:X". Without a colon nothing changes and no pattern can match. The refusal
  // quotes the address as it was given.
  if (colon != std::string::npos) normalized.replace(0, colon, ascii_lower(url.substr(0, colon)));
  for (const std::string& pattern : opener_url_scope()) {
    if (glob_matches(pattern, normalized)) return std::nullopt;
  }
  return "Not allowed to open url " + std::string(url) + with_suffix(with);
}

std::optional<std::string> check_open_path(std::string_view path,
                                           const std::vector<fs::path>& roots,
                                           const std::optional<std::string>& with) {
  std::string refusal = "Not allowed to open path " + std::string(path) + with_suffix(with);
  fs::path p{std::string(path)};
  if (!p.is_absolute()) return refusal;
  std::error_code ec;
  // The weak form also resolves a path whose last parts do not exist yet, where the strict form
  // would report an error.
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return refusal;
  for (const fs::path& root : roots) {
    // An empty base has no components and would count as a prefix of every path; a relative one
    // would depend on the current directory.
    if (root.empty() || !root.is_absolute()) continue;
    fs::path base = fs::weakly_canonical(root, ec);
    // A root that cannot be resolved is skipped, and the remaining ones are still tried.
    if (ec) continue;
    // Compares whole components, not characters: under the root "/data/books", "/data/books/a" is
    // inside but "/data/books-old" differs at the second name. The root itself also counts as
    // inside. Passing both ends keeps the comparison within a path shorter than the root.
    auto [rit, pit] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    // A trailing empty component (from "dir/") does not count.
    bool inside = rit == base.end() || (std::next(rit) == base.end() && rit->empty());
    if (inside) return std::nullopt;
  }
  return refusal;
}

}  // namespace qv
