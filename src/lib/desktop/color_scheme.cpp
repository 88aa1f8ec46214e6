/*
 * Sets GTK's prefer-dark setting from the desktop portal's appearance color-scheme, without
 * blocking. follow_desktop_color_scheme requests the session bus. on_bus subscribes to
 * SettingChanged and reads the current value with ReadOne, and falls back to Read when the portal
 * lacks ReadOne. Both the read reply and the change signal end in apply_color_scheme.
 */
#include "color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "gobject_ptr.h"

namespace morvane {

namespace {

constexpr const char* k_portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* k_portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* k_settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* k_namespace = "org.freedesktop.appearance";
constexpr const char* k_key = "color-scheme";

// 1 asks for dark; 0 (no preference) and 2 (light) give the light look.
void apply_color_scheme(GVariantPtr value) {
  // Read replies with the value wrapped once more, so nested variants are peeled until a bare
  // value remains. For example, v(v(u 1)) loses one layer in on_read, this loop removes the next,
  // and u 1 selects dark.
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
    value.reset(g_variant_get_variant(value.get()));
  }
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return;
  // Any value other than 1 sets false, so a switch back to light or to no preference clears an
  // earlier dark choice.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", g_variant_get_uint32(value.get()) == 1,
               nullptr);
}

void read_setting(GDBusConnection* bus, const char* method);

// The method name travels as the user data, a string literal, so the reply knows whether it
// answers ReadOne or Read. Any other failure, including a failed Read, ends quietly.
void on_read(GObject* source, GAsyncResult* result, gpointer method) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) {
    // Older portals offer only Read, which wraps the value once more.
    if (g_strcmp0(static_cast<const char*>(method), "ReadOne") == 0 &&
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      read_setting(G_DBUS_CONNECTION(source), "Read");
    }
    return;
  }
  GVariant* inner = nullptr;
  // The call named (v) as the reply type, so the reply holds one variant; g_variant_get returns a
  // new reference, which GVariantPtr takes over.
  g_variant_get(reply.get(), "(v)", &inner);
  apply_color_scheme(GVariantPtr(inner));
}

void read_setting(GDBusConnection* bus, const char* method) {
  // Gives up after 3000 ms.
  g_dbus_connection_call(bus, k_portal_name, k_portal_path, k_settings_interface, method,
                         g_variant_new("(ss)", k_namespace, k_key), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 3000,
                         nullptr, &on_read, const_cast<char*>(method));
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // &s borrows the strings from parameters, while v returns a new reference that owned takes over.
  // Changes to other settings are ignored.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  GVariantPtr owned(value);
  if (g_strcmp0(name_space, k_namespace) == 0 && g_strcmp0(key, k_key) == 0) apply_color_scheme(std::move(owned));
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
  GErrorPtr error(raw_error);
  if (!bus) return;  // no session bus: the toolkit default stays
  // The connection stays open for the whole run, for the change signal.
  g_dbus_connection_signal_subscribe(bus, k_portal_name, k_settings_interface, "SettingChanged", k_portal_path, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, nullptr, nullptr);
  read_setting(bus, "ReadOne");
}

}  // namespace

void follow_desktop_color_scheme() { g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_bus, nullptr); }

}  // namespace morvane
