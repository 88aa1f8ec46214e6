/*
 * Tells whether a URI names the host's own asset origin.
 */
#include "app_origin.h"

#include <glib.h>

#include "gobject_ptr.h"

namespace morvane {

bool is_app_origin_uri(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool local = scheme && host && g_ascii_strcasecmp(scheme, k_asset_scheme.data()) == 0 &&
                     g_ascii_strcasecmp(host, k_app_host.data()) == 0 && g_uri_get_port(parsed) == -1 &&
                     g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return local;
}

}  // namespace morvane
