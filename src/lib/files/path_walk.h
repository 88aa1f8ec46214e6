#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace morvane {

// The absolute path with every symbolic link resolved, the missing tail (a
// file about to be written) appended to its longest existing parent as it
// stands. Empty on a link loop.
std::optional<std::string> resolve_path(std::string_view absolute);

struct FsPathCheck {
  std::string path;   // the resolved path the command works on, when admitted
  std::string error;  // the refusal text otherwise
  // What the check walked to, opened as paths (O_PATH) component by component
  // without following links, so the command works on what was admitted and
  // not on whatever the name points to a moment later.
  UniqueFd node;     // the path itself, when it exists
  UniqueFd folder;   // the folder holding `name`, when that folder exists
  std::string name;  // the last component of the resolved path
  int missing = 0;   // why the path does not exist (an errno), 0 when it does
  // The status of `node`, when the check already took it.
  std::optional<struct stat> node_status;
  bool admitted() const { return error.empty(); }
};

// The status of the checked path's node: the one the check took, else read now.
bool node_status(const FsPathCheck& check, struct stat& status);

// Opens the node the walk reached again, by its name in its folder with these
// flags and never through a link, if it is still the object the walk saw
// (`walked`); else fails with ESTALE. `opened` is the status of what opened.
UniqueFd reopen_node(const FsPathCheck& target, const struct stat& walked, int flags, struct stat& opened);

// The components of a path, without empty ones.
std::vector<std::string> split(std::string_view path);

// Resolves the path as resolve_path does, but by descriptors, filling in what
// it opened; false on a link loop.
bool walk(std::string_view absolute, FsPathCheck& out);

// What `walk` finds for a path with no link in it, in fewer system calls;
// false, with nothing filled in, when the walk must decide.
bool open_without_links(std::string_view absolute, FsPathCheck& out);

}  // namespace morvane
