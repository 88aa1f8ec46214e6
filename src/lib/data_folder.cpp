/*
 * Makes per-user data and cache folders named by the identifier under the XDG data and cache
 * homes, creating missing parents and setting mode 0700.
 */
#include "data_folder.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "gobject_ptr.h"

namespace morvane {

namespace {

std::string private_folder(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  // The chmod also tightens a folder that already existed, whose mode g_mkdir_with_parents leaves
  // alone. Either failure logs a warning and returns an empty string.
  if (g_mkdir_with_parents(path.get(), 0700) != 0 || g_chmod(path.get(), 0700) != 0) {
    g_warning("cannot create %s: %s", path.get(), std::strerror(errno));
    return {};
  }
  return path.get();
}

}  // namespace

std::string prepare_data_folder(const std::string& identifier) {
  return private_folder(g_get_user_data_dir(), identifier);
}

std::string prepare_cache_folder(const std::string& identifier) {
  return private_folder(g_get_user_cache_dir(), identifier);
}

}  // namespace morvane
