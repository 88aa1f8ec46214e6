/*
 * Cuts the web view's context menus down to editing and copying items. The handler removes every
 * item that is not a separator and whose stock action is_editing_action rejects. It then tidies
 * the separators left behind. It returns TRUE when the menu ends up empty, which keeps the menu
 * from being shown.
 */
#include "context_menu.h"

namespace morvane {

namespace {

// Separators only between items: none first, last or twice in a row.
void tidy_separators(WebKitContextMenu* menu) {
  bool after_item = false;
  // The loop walks a copy of the item list, because removing items changes the menu's own list
  // while the loop still holds its links.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* entry = items; entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    // A separator is kept only right after a kept item, so leading and repeated separators go
    // here. Example: [sep, Copy, sep, sep, Paste, sep] becomes [Copy, sep, Paste, sep].
    if (separator && !after_item) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = !separator;
  }
  g_list_free(items);
  // The loop cannot tell which separator is last, so a trailing one is removed afterwards. One
  // check is enough, because the loop left no two separators in a row.
  const guint count = webkit_context_menu_get_n_items(menu);
  if (count > 0) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, count - 1);
    if (webkit_context_menu_item_is_separator(last)) webkit_context_menu_remove(menu, last);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* entry = items; entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (!webkit_context_menu_item_is_separator(item) &&
        !is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  tidy_separators(menu);
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

void keep_editing_menu_items(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace morvane
