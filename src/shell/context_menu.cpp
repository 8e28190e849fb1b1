// Takes the inspect entry and the send-to-devices entries out of every web
// view's context menu; everything else stays as WebKit built it.
#include "services/app_config/context_menu.h"
#include "shell/shell.h"

namespace qv::shell {

namespace {

std::string item_label(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const gchar* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!label || !g_utf8_validate(label, -1, nullptr)) return {};
  return label;
}

bool label_invalid(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const gchar* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label && !g_utf8_validate(label, -1, nullptr);
}

void filter_menu(WebKitContextMenu* menu) {
  guint n = webkit_context_menu_get_n_items(menu);
  for (guint i = n; i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!item) continue;
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) filter_menu(sub);
    if (webkit_context_menu_item_is_separator(item)) continue;
    // A label that is not valid text keeps its entry.
    if (label_invalid(item)) continue;
    bool remove = context_menu_label_removed(item_label(item)) ||
                  webkit_context_menu_item_get_stock_action(item) ==
                      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT;
    if (remove) webkit_context_menu_remove(menu, item);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  filter_menu(menu);
  return FALSE;  // show the remaining menu
}

}  // namespace

void install_context_menu_filter(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace qv::shell
