#pragma once

#include <string>

#include "bytes.h"
#include "fs_scope.h"

namespace morvane {

struct WriteMode {
  bool append = false;      // add to the end instead of replacing
  bool create_new = false;  // refuse a file that exists already
};

// Writes the regular file the check walked to, keeping what the file system
// promises: a file the user cannot write is refused; a replace goes through a
// temporary file in the same folder (flushed, synced, given the file's owner
// and mode, then renamed over it), so a crash or a full disk leaves the old
// content or the new; where that would split a hard link, change the owner or
// mode, or the folder is not writable, the file is rewritten in place, with
// its space reserved first. A FIFO, a device or a folder is refused and left
// as it is. Returns the error text, empty on success; `shown` is the path as
// the caller named it.
std::string write_file(const FsPathCheck& target, const Bytes& contents, WriteMode mode, const std::string& shown);

}  // namespace morvane
