#include "file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "file_read.h"

namespace morvane {

namespace {

std::string write_error(const std::string& shown, const std::string& why) {
  return "cannot write " + shown + ": " + why;
}
std::string write_error(const std::string& shown, int error) { return write_error(shown, std::strerror(error)); }

bool write_all(int fd, const Bytes& contents, off_t offset, bool positioned) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const void* from = contents.data() + written;
    const std::size_t left = contents.size() - written;
    const ssize_t done =
        positioned ? pwrite(fd, from, left, offset + static_cast<off_t>(written)) : write(fd, from, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(done);
  }
  return true;
}

// Claims the space up to `size` before a byte changes, so a full disk (or the
// file size limit) fails the write while the old content is whole.
bool reserve(int fd, off_t old_size, off_t size) {
  if (size <= old_size) return true;
  if (fallocate(fd, 0, old_size, size - old_size) == 0) return true;
  const int error = errno;
  if (ftruncate(fd, old_size) != 0) return false;
  errno = error;
  return error == EOPNOTSUPP || error == ENOSYS;
}

void sync_folder(int folder) {
  UniqueFd fd(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
}

// Temporary names: ".<name>.~" and six letters or digits.
std::string temp_prefix(const std::string& name) {
  std::string prefix(1, '.');
  prefix.append(name, 0, 200);
  prefix.append(".~");
  return prefix;
}

bool is_temp_of(const char* entry, const std::string& prefix) {
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  const char* tail = entry + prefix.size();
  for (int i = 0; i < 6; ++i) {
    if (!g_ascii_isalnum(tail[i])) return false;
  }
  return tail[6] == '\0';
}

std::string random_temp_name(const std::string& prefix) {
  static constexpr char k_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) name += k_letters[g_random_int_range(0, sizeof k_letters - 1)];
  return name;
}

// A temporary file of an earlier save that was killed: nobody holds its lock.
void remove_stale_temps(int folder, const std::string& name) {
  UniqueFd listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  std::unique_ptr<DIR, int (*)(DIR*)> entries(fdopendir(listing.get()), &closedir);
  if (!entries) return;
  listing.release();
  const std::string prefix = temp_prefix(name);
  while (const dirent* entry = readdir(entries.get())) {
    if (!is_temp_of(entry->d_name, prefix)) continue;
    UniqueFd stale(openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!stale) stale.reset(openat(folder, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    struct stat named {};
    if (!stale || fstat(stale.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) continue;
    if (flock(stale.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev) {
      unlinkat(folder, entry->d_name, 0);
    }
  }
}

// The new content's file until it takes the target's name. Unnamed where the
// file system allows it, so a save killed midway leaves nothing behind;
// otherwise named and locked while in use, and removed by a later save.
class TempFile {
 public:
  static TempFile create(int folder, const std::string& name, mode_t mode, int& error) {
    TempFile temp;
    temp.folder_ = folder;
    temp.prefix_ = temp_prefix(name);
    remove_stale_temps(folder, name);
    if (access("/proc/self/fd", X_OK) == 0) {
      temp.fd_.reset(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    }
    for (int attempt = 0; !temp.fd_ && attempt < 64; ++attempt) {
      std::string candidate = random_temp_name(temp.prefix_);
      temp.fd_.reset(openat(folder, candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode));
      if (temp.fd_) {
        temp.named_ = std::move(candidate);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (!temp.fd_) {
      error = errno;
      return temp;
    }
    flock(temp.fd_.get(), LOCK_EX);
    return temp;
  }

  TempFile() = default;
  TempFile(TempFile&& other) noexcept
      : fd_(std::move(other.fd_)),
        folder_(other.folder_),
        prefix_(std::move(other.prefix_)),
        named_(std::exchange(other.named_, {})) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!named_.empty()) unlinkat(folder_, named_.c_str(), 0);
  }

  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

  // Gives the file `name`: over what is there (rename), or only where nothing
  // is (link). Returns an errno, 0 on success.
  int publish(const std::string& name, bool replace) {
    if (named_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      std::string link_name = replace ? random_temp_name(prefix_) : name;
      for (int attempt = 0; linkat(AT_FDCWD, self.c_str(), folder_, link_name.c_str(), AT_SYMLINK_FOLLOW) != 0;
           ++attempt) {
        if (errno != EEXIST || !replace || attempt == 64) return errno;
        link_name = random_temp_name(prefix_);
      }
      if (!replace) return 0;
      named_ = std::move(link_name);
    }
    if (replace) {
      if (renameat(folder_, named_.c_str(), folder_, name.c_str()) != 0) return errno;
    } else {
      if (linkat(folder_, named_.c_str(), folder_, name.c_str(), 0) != 0) return errno;
      unlinkat(folder_, named_.c_str(), 0);
    }
    named_.clear();
    return 0;
  }

 private:
  UniqueFd fd_;
  int folder_ = -1;
  std::string prefix_;
  std::string named_;  // the temporary name while it has one
};

// Gives the temporary file the target's owner and mode; false where the user
// may not, and the file must then be rewritten in place to keep them.
bool take_owner_and_mode(int fd, const struct stat& target) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return false;
  if ((mine.st_uid != target.st_uid || mine.st_gid != target.st_gid) && fchown(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  if (fchmod(fd, target.st_mode & 07777) != 0 || fstat(fd, &mine) != 0) return false;
  return mine.st_uid == target.st_uid && mine.st_gid == target.st_gid && mine.st_mode == target.st_mode;
}

std::string rewrite_in_place(int fd, const struct stat& target, const Bytes& contents, const std::string& shown) {
  if (!reserve(fd, target.st_size, static_cast<off_t>(contents.size()))) return write_error(shown, errno);
  if (!write_all(fd, contents, 0, true) || ftruncate(fd, static_cast<off_t>(contents.size())) != 0 || fsync(fd) != 0) {
    return write_error(shown, errno);
  }
  return {};
}

std::string append_in_place(int fd, const struct stat& target, const Bytes& contents, const std::string& shown) {
  // A failed append is cut back to the old end.
  if (fcntl(fd, F_SETFL, O_APPEND) != 0) return write_error(shown, errno);
  if (!write_all(fd, contents, 0, false) || fsync(fd) != 0) {
    const int error = errno;
    if (ftruncate(fd, target.st_size) == 0) fsync(fd);
    return write_error(shown, error);
  }
  return {};
}

// Fills the temporary file and gives it the name; the old file stays whole
// until the rename.
std::string write_through_temp(TempFile& temp, int folder, const std::string& name, const Bytes& contents, bool replace,
                               const std::string& shown) {
  if (!write_all(temp.fd(), contents, 0, false) || fsync(temp.fd()) != 0) return write_error(shown, errno);
  if (const int error = temp.publish(name, replace)) return write_error(shown, error);
  sync_folder(folder);
  return {};
}

}  // namespace

std::string write_file(const FsPathCheck& target, const Bytes& contents, WriteMode mode, const std::string& shown) {
  if (!target.folder) return write_error(shown, target.missing != 0 ? target.missing : ENOENT);
  const int folder = target.folder.get();

  if (target.missing != 0) {
    if (target.missing != ENOENT) return write_error(shown, target.missing);
    int error = 0;
    TempFile temp = TempFile::create(folder, target.name, 0666, error);
    if (!temp) return write_error(shown, error);
    return write_through_temp(temp, folder, target.name, contents, !mode.create_new, shown);
  }

  struct stat walked {};
  if (!node_status(target, walked)) return write_error(shown, errno);
  if (!S_ISREG(walked.st_mode))
    return write_error(shown, "it is " + special_kind(walked.st_mode) + ", not a regular file");
  if (mode.create_new) return write_error(shown, EEXIST);

  // Opening it for writing is the check that the user may write it.
  struct stat opened {};
  UniqueFd fd = reopen_node(target, walked, O_WRONLY | O_NONBLOCK | O_NOCTTY, opened);
  if (!fd) return write_error(shown, errno);

  if (mode.append) return append_in_place(fd.get(), opened, contents, shown);
  if (opened.st_nlink > 1) return rewrite_in_place(fd.get(), opened, contents, shown);
  int error = 0;
  TempFile temp = TempFile::create(folder, target.name, opened.st_mode & 0600, error);
  if (!temp || !take_owner_and_mode(temp.fd(), opened)) return rewrite_in_place(fd.get(), opened, contents, shown);
  return write_through_temp(temp, folder, target.name, contents, true, shown);
}

}  // namespace morvane
