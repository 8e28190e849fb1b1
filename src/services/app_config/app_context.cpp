/*
 * Assembles the application's fixed configuration and reads window options passed as JSON.
 * build_app_context fills the config, the package identity, the permissions and the asset table,
 * and draws the icon into the same record. window_config_from_json starts from the defaults of
 * WindowConfig and replaces what the options name, with the three *_or helpers checking types.
 * Nothing is cached, so each call builds a new value.
 */
#include "services/app_config/app_context.h"

#include <cmath>

#include "common/json_record.h"

namespace qv {

namespace {

// The update-signature public key (a two-line key file, base64).
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRGMUE5QzJFN0IzRDVBNjAKUldSZ1dqMTdMcH"
    "dhVHdjSUNRb0xEQTBPRHhBUkVoTVVGUllYR0JrYUd4d2RIaDhnSVNJakpDVW0K";

// The window icon: a rounded square with a diagonal gradient and a light
// bulb, drawn once into 32 x 32 RGBA pixels.
void draw_window_icon(std::array<uint8_t, 32 * 32 * 4>& px) {
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Four bytes per pixel, row by row: x = 1, y = 1 starts at (32 + 1) * 4 = 132.
      uint8_t* p = &px[static_cast<size_t>((y * 32 + x) * 4)];
      // Rounded corners with radius 7.
      double cx = x < 7 ? 7 - x - 0.5 : (x > 24 ? x - 24 + 0.5 : 0);
      double cy = y < 7 ? 7 - y - 0.5 : (y > 24 ? y - 24 + 0.5 : 0);
      double d = std::sqrt(cx * cx + cy * cy);
      // Full up to a distance of 6.5, clear from 7.5, linear between to smooth the edge. Pixel (2,
      // 1) has cx 4.5 and cy 5.5, so d is about 7.11 and alpha is 100.
      uint8_t alpha = d <= 6.5 ? 255 : (d >= 7.5 ? 0 : static_cast<uint8_t>((7.5 - d) * 255));
      // Runs from 0 at the top left to 1 at the bottom right, where x + y is 62. Halfway, the
      // colour is (101, 64, 233), as the casts cut off fractions.
      double t = (x + y) / 62.0;
      uint8_t r = static_cast<uint8_t>(79 + t * (124 - 79));
      uint8_t g = static_cast<uint8_t>(70 + t * (58 - 70));
      uint8_t b = static_cast<uint8_t>(229 + t * (237 - 229));
      // Bulb: a circle on top of a small base.
      double bx = x - 15.5, by = y - 13.0;
      bool bulb = bx * bx + by * by <= 49.0 || (y >= 19 && y <= 24 && x >= 12 && x <= 19);
      // Replaces the gradient colour but keeps alpha.
      if (bulb && alpha) r = 255, g = 244, b = 200;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = alpha;
    }
  }
}

// Absent and null both mean the fallback; another type throws instead of being converted. Integers
// count as numbers, so 960 is read as 960.0.
double number_or(const Json& options, const char* key, double fallback) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_number()) {
    throw RecordError{std::string("invalid type for `") + key + "`, expected a number"};
  }
  return it->get<double>();
}

bool bool_or(const Json& options, const char* key, bool fallback) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) {
    throw RecordError{std::string("invalid type for `") + key + "`, expected a boolean"};
  }
  return it->get<bool>();
}

std::string text_or(const Json& options, const char* key, std::string fallback) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_string()) {
    throw RecordError{std::string("invalid type for `") + key + "`, expected a string"};
  }
  return it->get<std::string>();
}

}  // namespace

// The label comes from the caller, and a "label" key in the options is ignored. Null options give
// the defaults, while any other non-object throws.
WindowConfig window_config_from_json(std::string label, const Json& options) {
  WindowConfig w;
  w.label = std::move(label);
  if (!options.is_object()) {
    if (options.is_null()) return w;
    throw RecordError{"invalid type: expected an object"};
  }
  w.url = text_or(options, "url", w.url);
  w.title = text_or(options, "title", w.title);
  w.width = number_or(options, "width", w.width);
  w.height = number_or(options, "height", w.height);
  w.min_width = number_or(options, "minWidth", w.min_width);
  w.min_height = number_or(options, "minHeight", w.min_height);
  w.center = bool_or(options, "center", w.center);
  w.resizable = bool_or(options, "resizable", w.resizable);
  w.visible = bool_or(options, "visible", w.visible);
  w.focus = bool_or(options, "focus", w.focus);
  return w;
}

std::string PackageIdentity::version_text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

AppContext build_app_context(const EmbeddedAssetStatics& assets) {
  AppContext ctx;
  // A reference, so the assignments below go straight into ctx.
  AppConfig& c = ctx.config;
  c.product_name = "Quorvelant";
  c.version = "1.0.0";
  c.identifier = "com.quorvelant.app";

  WindowConfig main;
  // Fields not set here keep the WindowConfig defaults, so the window is resizable, visible and
  // focused.
  main.label = "main";
  main.url = "index.html";
  main.title = c.product_name;
  main.width = 1280;
  main.height = 800;
  main.min_width = 960;
  main.min_height = 640;
  main.center = true;
  c.windows.push_back(main);

  c.csp_enabled = false;
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  c.extension_settings = Json::object();
  // The double-brace parts stay in the address as plain text; nothing here fills them in.
  c.extension_settings["updater"] = Json{
      {"endpoints", Json::array({std::string(kUpdateServiceBase) +
                                 "/v1/updater/check/{{target}}/{{arch}}/{{current_version}}"})},
      {"pubkey", kUpdaterPubkey}};

  // Filled by position, so the order must follow the fields of PackageIdentity. The numbers 1, 0,
  // 0 repeat the "1.0.0" set as c.version above.
  ctx.package = PackageIdentity{
      "Quorvelant", 1, 0, 0, "Quorvelant", "Quorvelant - AI-driven source code book generator",
      "quorvelant"};
  ctx.permissions = std::make_shared<const PermissionSet>(PermissionSet::standard());
  ctx.assets = std::make_shared<const EmbeddedAssetTable>(assets);
  draw_window_icon(ctx.window_icon);
  return ctx;
}

}  // namespace qv
