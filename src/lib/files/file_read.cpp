/*
 * Reads a regular file or lists a folder reached by an FsPathCheck walk, returning the content or
 * an error text that names the path as shown. read_regular_file checks the walked node's type and
 * size before opening, reopens it without blocking, and reads into a growing buffer held under the
 * cap. list_folder opens the walked folder and builds the page's JSON array by hand.
 */
#include "file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fs_limits.h"

namespace morvane {

namespace {

std::string read_error(const std::string& shown, const std::string& why) { return "cannot read " + shown + ": " + why; }

// One decimal place: 8388608 bytes gives "8.0 MiB".
std::string mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Reopens the regular file the walk reached for reading. O_NONBLOCK and the
// identity check keep a file swapped for a FIFO in between from blocking.
UniqueFd reopen_for_reading(const FsPathCheck& target, const struct stat& walked) {
  // Without a folder handle from the walk, there is nothing to reopen against, and the result is
  // an empty fd.
  if (!target.folder) return {};
  struct stat opened {};
  return reopen_node(target, walked, O_RDONLY | O_NONBLOCK | O_NOCTTY, opened);
}

void append_json_string(std::string& out, const char* text) {
  out += '"';
  for (const char* c = text; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += *c;
    }
  }
  out += '"';
}

FileContents read_failure(std::string text) { return FileContents{GBytesPtr(), std::move(text)}; }

}  // namespace

// Returns empty only for a regular file; any type not listed, such as a symlink, gets the generic
// text.
std::string special_kind(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISREG(mode)) return {};
  return "not a regular file";
}

FileContents read_regular_file(const FsPathCheck& target, const std::string& shown) {
  // missing holds an errno from the walk and is 0 when the node exists.
  if (target.missing != 0) return read_failure(read_error(shown, std::strerror(target.missing)));
  struct stat walked {};
  if (!node_status(target, walked)) return read_failure(read_error(shown, std::strerror(errno)));
  if (!S_ISREG(walked.st_mode)) {
    return read_failure(read_error(shown, "it is " + special_kind(walked.st_mode) + ", not a regular file"));
  }
  const auto size = static_cast<std::uint64_t>(walked.st_size);
  // The size is checked against the cap before the file is opened.
  if (size > k_max_read_bytes) {
    return read_failure(read_error(shown, "the file is " + mebibytes(size) + ", more than the " +
                                              mebibytes(k_max_read_bytes) + " a read may take"));
  }
  UniqueFd fd = reopen_for_reading(target, walked);
  if (!fd) return read_failure(read_error(shown, std::strerror(errno)));

  // The file may grow after fstat: read to its end, but never past the cap.
  std::size_t capacity = static_cast<std::size_t>(size) + 1;
  // One byte beyond the stat size lets the read after the last byte return 0 without a realloc. A
  // 100-byte file gets capacity 101: one read returns 100 and the next returns 0.
  GCharPtr buffer(static_cast<char*>(g_malloc(capacity)));
  std::size_t length = 0;
  for (;;) {
    if (length == capacity) {
      // The buffer doubles when full but stops at k_max_read_bytes + 1. Filling that last capacity
      // proves the file grew past the cap.
      if (capacity > k_max_read_bytes) {
        return read_failure(
            read_error(shown, "the file grew past the " + mebibytes(k_max_read_bytes) + " a read may take"));
      }
      capacity = std::min<std::size_t>(capacity * 2, k_max_read_bytes + 1);
      buffer.reset(static_cast<char*>(g_realloc(buffer.release(), capacity)));
    }
    // EINTR restarts the read, and 0 means end of file.
    const ssize_t got = read(fd.get(), buffer.get() + length, capacity - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return read_failure(read_error(shown, std::strerror(errno)));
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // g_bytes_new_take adopts the buffer, which may be larger than length, and the bytes own it from
  // here.
  return FileContents{GBytesPtr(g_bytes_new_take(buffer.release(), length)), {}};
}

FolderEntries list_folder(const FsPathCheck& target, const std::string& shown) {
  const auto failed = [&](int error) {
    return FolderEntries{{}, "cannot read the folder " + shown + ": " + std::strerror(error)};
  };
  if (target.missing != 0) return failed(target.missing);
  // A fresh descriptor for the walked folder is needed because fdopendir takes over the descriptor
  // it is given.
  UniqueFd fd(openat(target.node.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failed(errno);
  std::unique_ptr<DIR, int (*)(DIR*)> folder(fdopendir(fd.get()), &closedir);
  if (!folder) return failed(errno);
  // closedir now owns the descriptor, so UniqueFd must not close it as well.
  fd.release();

  std::string entries = "[";
  // errno is zeroed before each readdir, so a null return with errno still 0 means the end of the
  // listing and anything else is a read error.
  errno = 0;
  while (const dirent* entry = readdir(folder.get())) {
    const char* name = entry->d_name;
    if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0')) continue;
    if (!g_utf8_validate(name, -1, nullptr)) continue;
    unsigned char type = entry->d_type;
    // Some file systems report no type in entries. fstatat without following links classifies the
    // entry, and a failed stat or another type counts as none of the three.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(dirfd(folder.get()), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
      }
    }
    // A size above 1 means an entry already follows the '[', so a comma separates every entry
    // after the first, giving entries such as
    // {"name":"a","isDirectory":true,"isFile":false,"isSymlink":false}.
    if (entries.size() > 1) entries += ',';
    entries += "{\"name\":";
    append_json_string(entries, name);
    entries += type == DT_DIR ? ",\"isDirectory\":true" : ",\"isDirectory\":false";
    entries += type == DT_REG ? ",\"isFile\":true" : ",\"isFile\":false";
    entries += type == DT_LNK ? ",\"isSymlink\":true}" : ",\"isSymlink\":false}";
    errno = 0;
  }
  if (errno != 0) return failed(errno);
  entries += ']';
  return FolderEntries{std::move(entries), {}};
}

}  // namespace morvane
