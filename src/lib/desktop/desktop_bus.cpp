/*
 * Turns a failed D-Bus call's error into plain text, taking ownership of the error and stripping
 * any remote error name.
 */
#include "desktop_bus.h"

#include <gio/gio.h>

#include "gobject_ptr.h"

namespace morvane {

std::string desktop_error_text(GError* raw) {
  GErrorPtr error(raw);
  if (!error) return "unknown error";
  GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
  if (remote) g_dbus_error_strip_remote_error(error.get());
  return error->message;
}

}  // namespace morvane
