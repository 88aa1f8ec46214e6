#pragma once

// A real folder on disk with a scope over it, for the file read and write
// tests.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fs_scope.h"
#include "glob_match.h"
#include "temp_folder.h"

namespace file_io {

namespace fs = std::filesystem;

inline std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    chmod(root_.c_str(), 0755);
    folder_ = root_ / "home";
    outside_ = root_ / "outside";
    fs::create_directories(folder_);
    fs::create_directories(outside_);
    scope_.allow = morvane::expand_path_pattern(morvane::glob_escape(folder_.string()) + "/**");
  }
  // What a test took away, given back so that the folder can go.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  morvane::FsPathCheck check(const fs::path& path) const { return morvane::check_fs_path(path.string(), scope_, own_); }

  // What the folder holds besides the given names.
  std::vector<std::string> others(const fs::path& folder, std::initializer_list<std::string> known) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
  }

  TempFolder temp_{"file-io"};
  fs::path root_, folder_, outside_;
  morvane::FsPatterns scope_;
  morvane::FsOwnScope own_;
};

}  // namespace file_io
