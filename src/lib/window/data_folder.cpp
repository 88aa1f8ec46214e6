/*
 * Creates the per-identifier folders under the XDG data and cache homes, readable only by the
 * owner. Also takes an exclusive lock on instance.lock in the data folder, so only one run uses
 * that folder at a time.
 */
#include "data_folder.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "gobject_ptr.h"

namespace morvane {

namespace {

std::string private_folder(const char* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  // The chmod after creation also narrows a folder that already existed with wider permissions,
  // since mkdir leaves an existing folder as it is.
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

DataFolderLock lock_data_folder(const std::string& identifier) {
  GCharPtr folder(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  DataFolderLock lock;
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return lock;
  GCharPtr path(g_build_filename(folder.get(), "instance.lock", nullptr));
  lock.file.reset(open(path.get(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.file) {
    g_warning("cannot open %s: %s", path.get(), std::strerror(errno));
    return lock;
  }
  // The lock does not wait. EWOULDBLOCK means another run holds it, and any other error is logged
  // as a warning. Either way the descriptor is closed, so the returned lock holds nothing.
  if (flock(lock.file.get(), LOCK_EX | LOCK_NB) != 0) {
    lock.held_elsewhere = errno == EWOULDBLOCK;
    if (!lock.held_elsewhere) g_warning("cannot lock %s: %s", path.get(), std::strerror(errno));
    lock.file.reset();
  }
  return lock;
}

std::string prepare_cache_folder(const std::string& identifier) {
  return private_folder(g_get_user_cache_dir(), identifier);
}

}  // namespace morvane
