// The compiled-in application context: who the application is, its main
// window, the extension settings, the window icon, the permission set and the
// embedded user-interface files. Every value is a constant of the program.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "services/app_config/asset_table.h"
#include "services/app_config/permissions.h"

namespace qv {

// Settings of one window, as the page may also pass them when it opens a
// window ("url", "title", "width", …).
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Quorvelant";
  double width = 800;
  double height = 600;
  double min_width = 0;  // 0: none
  double min_height = 0;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

// Reads the options object of a window-creation call (keys "url", "title",
// "width", "height", "minWidth", "minHeight", "center", "resizable",
// "visible", "focus"); absent keys keep the defaults above. Throws
// RecordError for a value of the wrong type.
WindowConfig window_config_from_json(std::string label, const Json& options);

struct PackageIdentity {
  std::string name;
  int major = 0, minor = 0, patch = 0;
  std::string authors;
  std::string description;
  std::string package_name;
  std::string version_text() const;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // No content-security policy is configured.
  bool csp_enabled = false;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  Json extension_settings;
};

struct AppContext {
  AppConfig config;
  PackageIdentity package;
  // 32 x 32 pixels, 8-bit RGBA, row by row.
  std::array<uint8_t, 32 * 32 * 4> window_icon{};
  std::shared_ptr<const EmbeddedAssetTable> assets;
  std::shared_ptr<const PermissionSet> permissions;
};

// The address of the update service that the (never triggered) updater is
// configured with.
inline constexpr const char* kUpdateServiceBase = "https://api.quorvelant.app";

// Builds the whole record afresh from the static description of the
// embedded files.
AppContext build_app_context(const EmbeddedAssetStatics& assets);

}  // namespace qv
