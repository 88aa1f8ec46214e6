#pragma once

#include <string>

#include "fs_scope.h"
#include "host_call.h"

namespace morvane {

// What a special file is, for error texts: "a FIFO", "a socket", ...; empty
// for a regular file.
std::string special_kind(unsigned mode);

// The whole content of the regular file the check walked to, at most
// k_max_read_bytes. Anything else (a FIFO, a device, a folder) is refused
// without being opened for reading, so nothing here can block on it. `shown`
// is the path as the caller named it, for error texts.
Answer read_regular_file(const FsPathCheck& target, const std::string& shown);

// The entries of the folder the check walked to, as the page's JSON list.
// Names that are not valid UTF-8 are left out: no text could name them again.
Answer list_folder(const FsPathCheck& target, const std::string& shown);

}  // namespace morvane
