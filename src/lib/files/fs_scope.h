#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "path_walk.h"

namespace morvane {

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

// Decides whether a file-system command may touch the path it was given.
FsPathCheck check_fs_path(std::string_view argument, const FsPatterns& scope, const FsOwnScope& own);

std::string forbidden_path_text(std::string_view path);

}  // namespace morvane
