#pragma once

#include <string>

#include "fs_scope.h"
#include "gobject_ptr.h"

namespace morvane {

// What a special file is, for error texts: "a FIFO", "a socket", ...; empty
// for a regular file.
std::string special_kind(unsigned mode);

// A file's whole content, or the error text.
struct FileContents {
  GBytesPtr bytes;
  std::string error;  // empty on success
};

// A folder's entries as the page's JSON list, or the error text.
struct FolderEntries {
  std::string json;
  std::string error;  // empty on success
};

// The whole content of the regular file the check walked to, at most
// k_max_read_bytes. Anything else (a FIFO, a device, a folder) is refused
// without being opened for reading, so nothing here can block on it. `shown`
// is the path as the caller named it, for error texts.
FileContents read_regular_file(const FsPathCheck& target, const std::string& shown);

// The entries of the folder the check walked to, as the page's JSON list.
// Names that are not valid UTF-8 are left out: no text could name them again.
FolderEntries list_folder(const FsPathCheck& target, const std::string& shown);

}  // namespace morvane
