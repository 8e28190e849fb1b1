// Which shell operations each window may call, and the opener's scope.
//
// Operations are named "plugin:<extension>|<operation>". The application's
// own commands (names without that prefix) are open to every window and are
// not checked here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A named grant: window-label patterns ("*" matches any run of characters,
// none included; everything else matches exactly) and the operations granted.
struct Capability {
  std::string name;
  std::vector<std::string> windows;
  std::vector<std::string> operations;  // full names, "plugin:event|emit"
};

// True when `label` matches the window pattern.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// True when `text` matches a glob in which "*" matches any run of characters.
bool glob_matches(std::string_view pattern, std::string_view text);

class PermissionSet {
 public:
  explicit PermissionSet(std::vector<Capability> capabilities);

  // The compiled-in set: "main-windows" and "secondary-windows" with the
  // whole operation list, and "representation-window" ("rep-*") with the HTTP
  // operations only.
  static PermissionSet standard();

  // The names of the capabilities that grant `operation` to the window;
  // empty when the call is refused.
  std::vector<std::string> grants(std::string_view operation, std::string_view label) const;
  bool allowed(std::string_view operation, std::string_view label) const {
    return !grants(operation, label).empty();
  }

  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  std::vector<Capability> capabilities_;
};

// True for names addressed to a shell extension ("plugin:…").
bool is_plugin_operation(std::string_view name);

// The refusal text for an operation that the window may not call.
std::string acl_refusal(std::string_view operation);

// The opener's URL patterns: "mailto:*", "tel:*", "http://*", "https://*".
const std::vector<std::string>& opener_url_scope();

// Checks an address against the opener's URL patterns. Returns the refusal
// text ("Not allowed to open url {url}", followed by " with {program}" when
// the call names one) or nothing when it is admitted.
std::optional<std::string> check_open_url(std::string_view url,
                                          const std::optional<std::string>& with);

// Checks a path against the opener's path scope: the path must be absolute
// and, once resolved (symbolic links and ".." included), lie inside one of
// `roots` (themselves resolved the same way). Returns the refusal text
// ("Not allowed to open path {path}", with " with {program}" as above) or
// nothing when it is admitted.
std::optional<std::string> check_open_path(std::string_view path,
                                           const std::vector<std::filesystem::path>& roots,
                                           const std::optional<std::string>& with);

}  // namespace qv
