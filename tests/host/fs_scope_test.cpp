#include "fs_scope.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "glob_match.h"
#include "gobject_ptr.h"
#include "temp_folder.h"

namespace {

using namespace morvane;
namespace fs = std::filesystem;

TEST(PathGlob, MatchesComponentByComponent) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"/home/u/**", "/home/u/notes.txt", true},
      {"/home/u/**", "/home/u/a/b/c.txt", true},
      {"/home/u/**", "/home/u", false},
      {"/home/u/**", "/home/u/", false},
      {"/home/u/**", "/home/user/x", false},
      {"/home/u/**", "/home/U/x", false},
      {"/home/u/**", "/home/u/.ssh/id_rsa", false},
      {"/home/u/**", "/home/u/project/.git/config", false},
      {"/home/u/**", "/home/u/.bashrc", false},
      {"/home/u/**", "/home/u/dir.d/.x", false},
      {"/home/u/**", "/home/u/a.b/c", true},
      {"/home/u/**", "/home/u/./x", true},
      {"/home/u/**", "relative/x", false},
      {"/p/*", "/p/a.txt", true},
      {"/p/*", "/p/a/b", false},
      {"/p/*", "/p/.hidden", false},
      {"/p/.*", "/p/.hidden", true},
      {"/p/\\.hidden", "/p/.hidden", true},
      {"/p/?.txt", "/p/a.txt", true},
      {"/p/?.txt", "/p/ab.txt", false},
      {"/p/*.TXT", "/p/a.txt", false},
      {"/p/**/x", "/p/x", true},
      {"/p/**/x", "/p/a/b/x", true},
      {"/p/**/x", "/p/.a/x", false},
      {"/p/\\[1\\]", "/p/[1]", true},
      {"/p/\\[1\\]", "/p/1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_glob_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

// A home folder, a folder outside it and links between them, on disk.
class FsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    home_ = root_ / "home";
    outside_ = root_ / "outside";
    // The folders are created first so the files below have their parents.
    for (const fs::path& folder : {home_ / "docs" / "deep", home_ / ".ssh", outside_ / "work" / "sub"}) {
      fs::create_directories(folder);
    }
    for (const fs::path& file :
         {home_ / "notes.txt", home_ / "docs" / "a.txt", home_ / ".ssh" / "id", outside_ / "secret.txt",
          outside_ / "work" / "w.txt", outside_ / "work" / ".env", outside_ / "work" / "sub" / "deep.txt"}) {
      std::ofstream(file) << "x";
    }
    // out-link leads outside and keys leads into the hidden .ssh. a-link.txt stays inside home,
    // while dangling.txt points at a file that does not exist outside.
    fs::create_directory_symlink(outside_, home_ / "out-link");
    fs::create_directory_symlink(home_ / ".ssh", home_ / "keys");
    fs::create_symlink(home_ / "docs" / "a.txt", home_ / "a-link.txt");
    fs::create_symlink(outside_ / "missing.txt", home_ / "dangling.txt");
    // glob_escape keeps characters of the temporary path from acting as pattern syntax, so only
    // what lies below home is allowed.
    scope_.allow = expand_path_pattern(glob_escape(home_.string()) + "/**");
  }

  // Checks with the fixture's scope and picks.
  FsPathCheck check(const fs::path& path) const { return check_fs_path(path.string(), scope_, own_); }

  // SetUp asserts its path is non-empty, so a failed creation stops each test early.
  TempFolder temp_{"fs-scope"};
  fs::path root_, home_, outside_;
  FsPatterns scope_;
  // Picked files and folders, empty unless a test adds to them.
  FsOwnScope own_;
};

TEST_F(FsScopeTest, AdmitsBelowHomeOnly) {
  struct Case {
    fs::path path;
    bool admitted;
  };
  const Case cases[] = {
      {home_ / "notes.txt", true},
      {home_ / "docs", true},
      {home_ / "docs" / "deep", true},
      {home_ / "new-file.txt", true},
      {home_ / "docs" / "new" / "new.txt", true},
      {home_, false},
      {home_ / ".ssh" / "id", false},
      {home_ / ".ssh", false},
      {outside_ / "secret.txt", false},
      {"/etc/passwd", false},
      {home_ / "a-link.txt", true},
      {home_ / "out-link" / "secret.txt", false},
      {home_ / "keys" / "id", false},
      {home_ / "keys" / "planted.txt", false},
      {home_ / "out-link" / "new.txt", false},
      {home_ / "dangling.txt", false},
  };
  for (const Case& c : cases) {
    const FsPathCheck result = check(c.path);
    EXPECT_EQ(result.admitted(), c.admitted) << c.path;
    if (!c.admitted) {
      EXPECT_EQ(result.error, "forbidden path: " + c.path.string());
    }
  }
  // The admitted check reports the resolved target, not the link's own name.
  EXPECT_EQ(check(home_ / "a-link.txt").path, (home_ / "docs" / "a.txt").string());
}

TEST_F(FsScopeTest, RefusesParentComponentsBeforeAnyScope) {
  // outside_ is picked recursively, so any refusal below cannot come from scope alone; ".." is
  // rejected first.
  own_.add_folder(outside_.string(), true);
  for (const std::string& path :
       std::vector<std::string>{(home_ / "docs" / ".." / "notes.txt").string(), home_.string() + "/..",
                                "../" + (outside_ / "secret.txt").string()}) {
    const FsPathCheck result = check_fs_path(path, scope_, own_);
    EXPECT_FALSE(result.admitted()) << path;
    // The error names the parent-folder rule and quotes the path exactly as passed.
    EXPECT_NE(result.error.find("parent-folder"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
  }
}

// The kernel sees a name only up to a NUL, where the scope saw the whole text:
// "notes.txt\0x" would be matched as one name and open another.
TEST_F(FsScopeTest, RefusesNamesWithANul) {
  FsPatterns denying = scope_;
  // notes.txt is denied exactly. A name carrying a NUL must not get past this deny by matching as
  // different text.
  denying.deny.push_back(glob_escape((home_ / "notes.txt").string()));
  const std::string nul(1, '\0');
  for (const std::string& path :
       std::vector<std::string>{(home_ / "notes.txt").string() + nul, (home_ / "notes.txt").string() + nul + "x",
                                home_.string() + "/docs" + nul + "/a.txt"}) {
    const FsPathCheck result = check_fs_path(path, denying, own_);
    EXPECT_FALSE(result.admitted());
    // No node is opened for a refused name.
    EXPECT_FALSE(result.node);
    EXPECT_NE(result.error.find("NUL"), std::string::npos) << result.error;
  }
  // The deny is in force: notes.txt itself is refused while another file under home is still
  // admitted.
  EXPECT_FALSE(check_fs_path((home_ / "notes.txt").string(), denying, own_).admitted());
  EXPECT_TRUE(check_fs_path((home_ / "docs" / "a.txt").string(), denying, own_).admitted());
}

TEST_F(FsScopeTest, ReadsLocalFileUrls) {
  GCharPtr uri(g_filename_to_uri((home_ / "notes.txt").c_str(), nullptr, nullptr));
  EXPECT_TRUE(check_fs_path(uri.get(), scope_, own_).admitted());
  // A file URL with an empty host or localhost counts as local. Another host or another scheme is
  // refused, and a local URL must still fall inside the scope.
  EXPECT_TRUE(check_fs_path("file://localhost" + (home_ / "notes.txt").string(), scope_, own_).admitted());
  EXPECT_FALSE(check_fs_path("file://elsewhere" + (home_ / "notes.txt").string(), scope_, own_).admitted());
  EXPECT_FALSE(check_fs_path("https://example.com" + (home_ / "notes.txt").string(), scope_, own_).admitted());
  GCharPtr outside_uri(g_filename_to_uri((outside_ / "secret.txt").c_str(), nullptr, nullptr));
  EXPECT_FALSE(check_fs_path(outside_uri.get(), scope_, own_).admitted());
}

TEST_F(FsScopeTest, PickedFilesAndFoldersWidenTheScope) {
  const FsPatterns none;
  // With no patterns at all, admission can come only from own_.
  EXPECT_FALSE(check_fs_path((outside_ / "secret.txt").string(), none, own_).admitted());
  own_.add_file((outside_ / "secret.txt").string());
  own_.add_folder((outside_ / "work").string(), false);
  own_.add_file((home_ / ".ssh" / "id").string());

  struct Case {
    fs::path path;
    bool admitted;
  };
  // A non-recursive folder pick admits the folder and its direct entries, including the subfolder
  // itself and new names. It does not admit deeper entries, a hidden entry like .env, or the
  // parent. A file pick admits even a file under .ssh. Paths through out-link pass because they
  // resolve to picked objects.
  const Case cases[] = {
      {outside_ / "secret.txt", true},
      {outside_ / "work", true},
      {outside_ / "work" / "w.txt", true},
      {outside_ / "work" / "sub", true},
      {outside_ / "work" / "new.csv", true},
      {outside_ / "work" / "sub" / "deep.txt", false},
      {outside_ / "work" / ".env", false},
      {outside_, false},
      {home_ / ".ssh" / "id", true},
      {home_ / "notes.txt", false},
      {home_ / "out-link" / "secret.txt", true},
      {home_ / "out-link" / "work" / "w.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(check_fs_path(c.path.string(), none, own_).admitted(), c.admitted) << c.path;
}

TEST_F(FsScopeTest, RecursivePickReachesTheSubtree) {
  own_.add_folder((outside_ / "work").string(), true);
  EXPECT_TRUE(check_fs_path((outside_ / "work" / "sub" / "deep.txt").string(), {}, own_).admitted());
}

TEST_F(FsScopeTest, PickedNamesAreNotPatterns) {
  const fs::path odd = outside_ / "[a]*.txt";
  std::ofstream(odd) << "x";
  std::ofstream(outside_ / "a-other.txt") << "x";
  own_.add_file(odd.string());
  // A picked name with brackets and a star matches only itself. a-other.txt, which that text read
  // as a glob would match, stays refused.
  EXPECT_TRUE(check_fs_path(odd.string(), {}, own_).admitted());
  EXPECT_FALSE(check_fs_path((outside_ / "a-other.txt").string(), {}, own_).admitted());
}

TEST_F(FsScopeTest, HomeReachedThroughALinkStillMatches) {
  const fs::path alias = root_ / "home-alias";
  fs::create_directory_symlink(home_, alias);
  FsPatterns through_alias;
  through_alias.allow = expand_path_pattern(glob_escape(alias.string()) + "/**");
  // Two patterns come back for the linked prefix, so paths through the alias and through the real
  // home are both admitted, while .ssh stays hidden.
  ASSERT_EQ(through_alias.allow.size(), 2u);
  EXPECT_TRUE(check_fs_path((alias / "notes.txt").string(), through_alias, own_).admitted());
  EXPECT_TRUE(check_fs_path((home_ / "notes.txt").string(), through_alias, own_).admitted());
  EXPECT_FALSE(check_fs_path((alias / ".ssh" / "id").string(), through_alias, own_).admitted());
}

TEST_F(FsScopeTest, ResolvesLinksAndMissingTails) {
  // Components after a resolved link are appended as given even when they do not exist. The same
  // holds for a dangling link's target.
  EXPECT_EQ(resolve_path((home_ / "out-link" / "work" / "x" / "y").string()), (outside_ / "work" / "x" / "y").string());
  EXPECT_EQ(resolve_path((home_ / "dangling.txt").string()), (outside_ / "missing.txt").string());
  fs::create_symlink(root_ / "loop-b", root_ / "loop-a");
  fs::create_symlink(root_ / "loop-a", root_ / "loop-b");
  // A link cycle makes resolve_path return no value, and check_fs_path refuses the path.
  EXPECT_FALSE(resolve_path((root_ / "loop-a").string()));
  EXPECT_FALSE(check_fs_path((root_ / "loop-a").string(), scope_, own_).admitted());
}

// True when fd is open and names the same device and inode as path after links are followed. A
// negative fd or a failing fstat or stat gives false.
bool same_object(int fd, const fs::path& path) {
  struct stat opened {};
  struct stat named {};
  return fd >= 0 && fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Paths with and without links on the way: the check holds the objects the
// resolved path names, and its folder, whichever way it got there.
TEST_F(FsScopeTest, HoldsWhatTheResolvedPathNames) {
  FsPatterns everything;
  // Allows everything under root_, so these cases test resolution and not scope.
  everything.allow = expand_path_pattern(glob_escape(root_.string()) + "/**");
  struct Case {
    std::string path;
    fs::path resolved;
    // Why the last component is absent: 0 when it exists, ENOENT for a missing name, ENOTDIR when
    // a regular file is used as a folder.
    int missing;
  };
  // Dot components and doubled or trailing slashes are normalised away in the resolved path.
  const Case cases[] = {
      {(home_ / "notes.txt").string(), home_ / "notes.txt", 0},
      {home_.string() + "/./docs//deep/", home_ / "docs" / "deep", 0},
      {home_.string() + "/docs/.", home_ / "docs", 0},
      {(home_ / "out-link" / "work" / "w.txt").string(), outside_ / "work" / "w.txt", 0},
      {(home_ / "a-link.txt").string(), home_ / "docs" / "a.txt", 0},
      {(home_ / "out-link").string(), outside_, 0},
      {(home_ / "new.txt").string(), home_ / "new.txt", ENOENT},
      {(home_ / "out-link" / "new.txt").string(), outside_ / "new.txt", ENOENT},
      {(home_ / "notes.txt" / "x").string(), home_ / "notes.txt" / "x", ENOTDIR},
  };
  for (const Case& c : cases) {
    const FsPathCheck check = check_fs_path(c.path, everything, own_);
    ASSERT_TRUE(check.admitted()) << c.path << ": " << check.error;
    EXPECT_EQ(check.path, c.resolved.string()) << c.path;
    EXPECT_EQ(check.name, c.resolved.filename().string()) << c.path;
    EXPECT_EQ(check.missing, c.missing) << c.path;
    // Only objects that exist are held: node is the object itself and folder is its parent.
    if (c.missing == 0) {
      EXPECT_TRUE(same_object(check.node.get(), c.resolved)) << c.path;
      EXPECT_TRUE(same_object(check.folder.get(), c.resolved.parent_path())) << c.path;
      // The status the readers take from the check is that of the node, whichever way the check went.
      struct stat status {};
      struct stat named {};
      ASSERT_TRUE(node_status(check, status)) << c.path;
      ASSERT_EQ(stat(c.resolved.c_str(), &named), 0) << c.path;
      EXPECT_EQ(status.st_ino, named.st_ino) << c.path;
      EXPECT_EQ(status.st_mode, named.st_mode) << c.path;
    } else {
      EXPECT_FALSE(check.node) << c.path;
    }
  }
  // A link put where a folder was, after the check, changes nothing it holds.
  const FsPathCheck before = check_fs_path((home_ / "docs" / "a.txt").string(), everything, own_);
  fs::rename(home_ / "docs", root_ / "docs-moved");
  fs::create_directory_symlink(outside_, home_ / "docs");
  // The earlier check's node is still the file now under docs-moved.
  EXPECT_TRUE(same_object(before.node.get(), root_ / "docs-moved" / "a.txt"));
  const FsPathCheck after = check_fs_path((home_ / "docs" / "a.txt").string(), everything, own_);
  // A fresh check follows the new link and finds nothing there.
  EXPECT_EQ(after.path, (outside_ / "a.txt").string());
  EXPECT_EQ(after.missing, ENOENT);
}

TEST(FsPatternExpansion, ReplacesHome) {
  const std::vector<std::string> patterns = expand_path_pattern("$HOME/**");
  ASSERT_FALSE(patterns.empty());
  EXPECT_EQ(patterns[0], glob_escape(g_get_home_dir()) + "/**");
  // $HOME is replaced only as a whole word, so $HOMEWORK stays literal.
  EXPECT_EQ(expand_path_pattern("$HOMEWORK/x")[0], "$HOMEWORK/x");
}

}  // namespace
