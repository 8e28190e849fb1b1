/*
 * Checks the values the application starts with, the window settings a page may ask for, and the
 * context menu labels that are taken out. The context is built from an empty set of assets, so
 * nothing here depends on a built user interface. Window settings go from JSON to a WindowConfig,
 * with defaults for what is left out and a RecordError for a wrong shape.
 */
#include "services/app_config/app_context.h"

#include <gtest/gtest.h>

#include "lib/command.h"
#include "services/app_config/context_menu.h"

namespace qv {
namespace {

TEST(AppContext, CompiledInConstants) {
  AppContext ctx = build_app_context(EmbeddedAssetStatics{});
  EXPECT_EQ(ctx.config.product_name, "Quorvelant");
  EXPECT_EQ(ctx.config.identifier, "com.quorvelant.app");
  EXPECT_EQ(ctx.package.version_text(), "1.0.0");
  EXPECT_EQ(ctx.package.description, "Quorvelant - AI-driven source code book generator");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quorvelant");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(ctx.config.csp_enabled);
  const Json& updater = ctx.config.extension_settings.at("updater");
  EXPECT_EQ(updater.at("endpoints").at(0).get<std::string>(),
            std::string(kUpdateServiceBase) +
                "/v1/updater/check/{{target}}/{{arch}}/{{current_version}}");
  // Size and last character pin the key's form without repeating the key here.
  std::string pubkey = updater.at("pubkey").get<std::string>();
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_NE(pubkey.back(), '=');
  EXPECT_EQ(ctx.window_icon.size(), 4096u);
  // Configuring the updater above grants no window the right to call it, not even main.
  EXPECT_FALSE(ctx.permissions->allowed("plugin:updater|check", "main"));
}

// Null counts as no options, so the width falls back to 800. An array, or a width given as text,
// throws instead of falling back.
TEST(AppContext, WindowOptionsFromThePage) {
  WindowConfig w = window_config_from_json(
      "reader-1", Json::parse(R"({"url":"index.html?view=reader","title":"书 — Quorvelant",
        "width":1400,"height":900,"minWidth":960,"minHeight":640,"center":true})"));
  EXPECT_EQ(w.label, "reader-1");
  EXPECT_EQ(w.url, "index.html?view=reader");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_TRUE(w.center);
  WindowConfig d = window_config_from_json("x", Json(nullptr));
  EXPECT_EQ(d.width, 800);
  EXPECT_THROW(window_config_from_json("x", Json::parse(R"({"width":"wide"})")), RecordError);
  EXPECT_THROW(window_config_from_json("x", Json::parse("[1]")), RecordError);
}

// A label goes when it contains a listed phrase, whatever the case of its ASCII letters: "Open
// inspector here" contains "inspect". The dotted capital İ is not folded to i, and "Send to" is
// too short to match.
TEST(ContextMenu, LabelTests) {
  struct Case {
    const char* label;
    bool removed;
  };
  const Case cases[] = {
      {"Inspect Element", true},
      {"INSPECT", true},
      {"Open inspector here", true},
      {"Send tab to your devices", true},
      {"SEND TO YOUR DEVICES", true},
      {"检查", true},
      {"检查元素(N)", true},
      {"发送标签页到您的设备", true},
      {"发送到您的设备", true},
      {"Untersuchen", false},
      {"Copy", false},
      {"Send to", false},
      {"", false},
      {"İnspect", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context_menu_label_removed(c.label), c.removed) << c.label;
  }
}

}  // namespace
}  // namespace qv
