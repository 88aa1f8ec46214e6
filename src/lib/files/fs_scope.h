#pragma once

#include <sys/stat.h>

#include <mutex>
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

// A scope pattern ready to match: "$HOME" replaced by the home folder, once as
// written and once with its existing leading folders made canonical.
std::vector<std::string> expand_path_pattern(std::string_view pattern);

// What the user picked in a native dialog during this run; never shrinks.
class FsOwnScope {
 public:
  void add_file(std::string_view path);
  // The folder and its direct entries, or its whole subtree.
  void add_folder(std::string_view path, bool recursive);
  std::vector<std::string> patterns() const;

 private:
  void add_exact(std::string_view path, std::string_view suffix);
  mutable std::mutex lock_;
  std::vector<std::string> patterns_;
};

struct FsPatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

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

// Decides whether a file-system command may touch the path it was given.
FsPathCheck check_fs_path(std::string_view argument, const FsPatterns& scope, const FsOwnScope& own);

std::string forbidden_path_text(std::string_view path);

}  // namespace morvane
