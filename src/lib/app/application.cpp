/*
 * Sets up and runs the GTK application for the single configured window. run_application allows
 * one instance per user, first through GApplication bus registration and then through a lock on
 * the web view's data folder. It then builds a WebKit context with the asset and IPC schemes, the
 * window with its web view, and the helpers for drops, dialogs, navigation and the web process.
 * The host channel, URL launcher, navigation policy and process watch are locals that live until
 * the event loop returns, so everything hooked to them stays valid while the page runs.
 */
#include "application.h"

#include <cstdio>
#include <string>

#include "app_origin.h"
#include "asset_scheme.h"
#include "color_scheme.h"
#include "context_menu.h"
#include "data_folder.h"
#include "download_refusal.h"
#include "drop_guard.h"
#include "gobject_ptr.h"
#include "host_channel.h"
#include "ipc_scheme.h"
#include "link_status.h"
#include "message_fallback.h"
#include "navigation_policy.h"
#include "page_install.h"
#include "painting.h"
#include "script_dialog.h"
#include "url_launcher.h"
#include "web_process_watch.h"

namespace morvane {

namespace {

int fail_to_run(const std::string& reason) {
  std::fprintf(stderr, "fatal: running the application failed: %s\n", reason.c_str());
  // 101 is the start-up failure status that run() also returns.
  return 101;
}

void tell_another_instance_runs(const std::string& title) {
  std::fprintf(stderr, "%s is already running on its data folder in another session; this start ends\n", title.c_str());
  std::fflush(stderr);
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                             "%s уже открыт в другом сеансе. Закройте его там, чтобы открыть здесь.", title.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // Blocks in its own loop until the user presses OK, before any main loop runs.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

GtkWindow* create_window(const WindowSpec& spec, const WindowIcon& icon) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_position(window, spec.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_role(window, spec.label.c_str());

  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The icon is used only when its buffer has exactly width × height × 4 bytes (4096 for 32 × 32);
  // otherwise windows get no default icon.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    // The pixbuf wraps the span's bytes without copying them and has no destroy function, so those
    // pixels must stay alive as long as GTK uses the icon.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                          icon.height, icon.width * 4, nullptr, nullptr));
    gtk_window_set_default_icon(pixbuf.get());
  }
  return window;
}

void turn_off_feature(WebKitSettings* settings, const char* identifier) {
  // Features unknown to this engine build are skipped.
  if (WebKitFeature* feature = find_engine_feature(identifier)) {
    webkit_settings_set_feature_enabled(settings, feature, FALSE);
    webkit_feature_unref(feature);
  }
}

WebKitWebView* create_web_view(WebKitWebContext* context) {
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (paints_on_cpu()) {
    // Painted on the CPU, a list scrolled in a layer of its own costs more than
    // it gives: each draw of a growing answer paints and composites fresh tiles
    // for the layer, taking the page's thread into long frames and doubling the
    // web process's CPU time. Scrolled with the page, the list repaints only what
    // is in view.
    turn_off_feature(settings, k_async_overflow_scrolling);
    // Canvases are drawn by the same CPU painter as the page.
    turn_off_feature(settings, k_accelerated_canvas);
  }
  return view;
}

}  // namespace

int run_application(AppBuilder builder, AppContext context, const RunHooks& hooks) {
  // The window's class and the launcher entry's name are this identifier, so the desktop ties them together.
  g_set_prgname(context.configuration.identifier.c_str());
  GError* raw_error = nullptr;
  // Fails when no display can be opened, before any window or bus work.
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail_to_run(error ? error->message : "cannot open display");
  }
  // Only the first window spec is used; any further specs are ignored.
  if (context.configuration.windows.empty() || !context.assets) return fail_to_run("no window configured");
  const WindowSpec& spec = context.configuration.windows.front();

  // One app per user: a second start hands over to the first and ends.
  GObjectPtr<GtkApplication> app(
      gtk_application_new(context.configuration.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!app) return fail_to_run("the identifier is not a valid application id");
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail_to_run(error ? error->message : "cannot register the application");
  }
  // When another process already owns the identifier on this bus, running here forwards an
  // activation to it and returns; its activate handler presents its window.
  if (g_application_get_is_remote(G_APPLICATION(app.get())))
    return g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  // Another bus, the same user: the instance that holds the data folder keeps it.
  const DataFolderLock folder_lock = lock_data_folder(context.configuration.identifier);
  // The bus check misses an instance started in another session; the data-folder lock catches it,
  // and this start ends with status 0 after telling the user.
  if (folder_lock.held_elsewhere) {
    tell_another_instance_runs(context.package.name);
    return 0;
  }

  follow_desktop_color_scheme();

  const std::string data_folder = prepare_data_folder(context.configuration.identifier);
  const std::string cache_folder = prepare_cache_folder(context.configuration.identifier);
  // The cache folder is optional and passed as null when it could not be made; the data folder is
  // required.
  if (data_folder.empty()) return fail_to_run("cannot create the web view's data folder");
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_folder.c_str(), "base-cache-directory",
                   cache_folder.empty() ? nullptr : cache_folder.c_str(), nullptr)));
  GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  register_asset_scheme(web_context.get(), *context.assets);
  refuse_downloads(web_context.get());
  // The channel keeps a reference to the authority, which lives in context, a parameter that lasts
  // until this function returns.
  if (!context.authority) return fail_to_run("no access authority");
  HostChannel channel(std::move(builder), *context.authority, context.package);
  // The channel must exist before the IPC scheme is registered, because the scheme is given the
  // channel.
  register_ipc_scheme(web_context.get(), channel);

  GtkWindow* window = create_window(spec, context.default_window_icon);
  gtk_window_set_application(window, app.get());
  WebKitWebView* view = create_web_view(web_context.get());
  gtk_container_add(GTK_CONTAINER(window), add_link_status(view));
  accept_only_text_drops(view);
  keep_editing_menu_items(view);

  channel.attach(window, view, spec.label, spec.label);
  install_page_scripts(view, channel.page_scripts());
  install_message_fallback(view, channel);
  install_script_dialogs(view, context.package.name);

  UrlLauncher launcher(channel.workers());
  NavigationPolicy policy(std::string(k_app_origin) + "/" + spec.page,
                          [&launcher](const std::string& url) { launcher.launch(url); });
  policy.attach(view);
  WebProcessWatch watch(view, policy, G_APPLICATION(app.get()));

  // A later start on the same bus activates this instance, which brings the window to the front.
  g_signal_connect_swapped(app.get(), "activate", G_CALLBACK(gtk_window_present), window);
  if (hooks.on_window_created) hooks.on_window_created(window, view);

  policy.load_page(view);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_widget_show_all(GTK_WIDGET(window));

  const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  // When the process watch gave up on the web process, the run counts as failed with 101, whatever
  // the loop returned.
  return watch.gave_up() ? 101 : status;
}

}  // namespace morvane
