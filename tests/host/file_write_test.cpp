/*
 * Tests write_file against real files in the fixture's folder_. Each case builds files, links,
 * FIFOs or limits on disk, then passes a check() result, the bytes and the options. It compares
 * the returned error text, which is empty on success, and the resulting contents. Most cases also
 * expect others() to report nothing beyond the listed names, so no temporary file may stay behind.
 * FileSizeLimit makes writes fail as if the disk were full. UnprivilegedWriteTest forks a child
 * that becomes uid 65534, so permission bits apply even when the suite runs as root.
 */
#include "file_write.h"

#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "file_io_fixture.h"

namespace {

using namespace morvane;
using file_io::contents;
using file_io::FileIoTest;
namespace fs = std::filesystem;

// Copies the characters of text into a Bytes one by one, so UTF-8 text such as the Cyrillic case
// goes in byte for byte.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

using WriteFileTest = FileIoTest;

TEST_F(WriteFileTest, ReplacesKeepingModeAndWritesThroughLinks) {
  const fs::path real = folder_ / "real.txt";
  std::ofstream(real) << "old content that is longer";
  chmod(real.c_str(), 0640);
  fs::create_symlink(real, folder_ / "link.txt");

  // The three-byte "new" must fully replace the longer old text. The second write goes through the
  // link and must land in real.txt.
  EXPECT_EQ(write_file(check(real), bytes("new"), {}, real.string()), "");
  EXPECT_EQ(write_file(check(folder_ / "link.txt"), bytes("через ссылку"), {}, "link.txt"), "");
  struct stat info {};
  ASSERT_EQ(lstat(real.c_str(), &info), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits, so the 0640 set above
  // must survive both writes.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(real), "через ссылку");
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));

  EXPECT_EQ(write_file(check(folder_ / "new.txt"), bytes("fresh"), {}, "new.txt"), "");
  EXPECT_EQ(contents(folder_ / "new.txt"), "fresh");
  // A parent folder that does not exist gives a non-empty error; the folder is not created.
  EXPECT_NE(write_file(check(folder_ / "missing" / "x.txt"), bytes("x"), {}, "x.txt"), "");
  EXPECT_EQ(others(folder_, {"real.txt", "link.txt", "new.txt"}), std::vector<std::string>{});
}

// Renaming a fresh file over first.txt would leave second.txt on the old inode. Both names reading
// "new" with a link count of 2 means the shared inode is updated in place.
TEST_F(WriteFileTest, BothNamesOfAHardLinkSeeTheNewText) {
  const fs::path first = folder_ / "first.txt";
  std::ofstream(first) << "shared old text";
  fs::create_hard_link(first, folder_ / "second.txt");
  EXPECT_EQ(write_file(check(first), bytes("new"), {}, first.string()), "");
  EXPECT_EQ(contents(first), "new");
  EXPECT_EQ(contents(folder_ / "second.txt"), "new");
  EXPECT_EQ(fs::hard_link_count(first), 2u);
}

TEST_F(WriteFileTest, RefusesSpecialFilesAndLeavesThemAsTheyAre) {
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder");
  // /dev/null lies outside folder_, so it is picked into own_ to pass the scope check and reach
  // the file-type refusal.
  own_.add_file("/dev/null");
  const std::pair<fs::path, std::string> cases[] = {
      {folder_ / "pipe", "a FIFO"}, {folder_ / "folder", "a folder"}, {"/dev/null", "a character device"}};
  for (const auto& [path, kind] : cases) {
    EXPECT_EQ(write_file(check(path), bytes("x"), {}, path.string()),
              "cannot write " + path.string() + ": it is " + kind + ", not a regular file");
  }
  // The refused objects keep their types, so none was swapped for a regular file.
  EXPECT_TRUE(fs::is_fifo(folder_ / "pipe"));
  EXPECT_TRUE(fs::is_directory(folder_ / "folder"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(WriteFileTest, AppendsAndCreatesOnlyNewFilesWhenAsked) {
  const fs::path log = folder_ / "log.txt";
  std::ofstream(log) << "one\n";
  EXPECT_EQ(write_file(check(log), bytes("two\n"), {.append = true}, "log.txt"), "");
  EXPECT_EQ(contents(log), "one\ntwo\n");
  // Append on a name that does not exist creates the file.
  EXPECT_EQ(write_file(check(folder_ / "started.txt"), bytes("a"), {.append = true}, "started.txt"), "");
  EXPECT_EQ(contents(folder_ / "started.txt"), "a");

  // create_new on an existing name fails with the system's EEXIST text and leaves the old content
  // as it was.
  EXPECT_EQ(write_file(check(log), bytes("x"), {.create_new = true}, "log.txt"), "cannot write log.txt: File exists");
  EXPECT_EQ(contents(log), "one\ntwo\n");
  EXPECT_EQ(write_file(check(folder_ / "only.txt"), bytes("first"), {.create_new = true}, "only.txt"), "");
  EXPECT_EQ(contents(folder_ / "only.txt"), "first");
  EXPECT_EQ(others(folder_, {"log.txt", "started.txt", "only.txt"}), std::vector<std::string>{});
}

// Writes past 4 KiB fail from here on, as on a full disk.
class FileSizeLimit {
 public:
  // Saves the current limit and the SIGXFSZ handler, then lowers only the soft limit to 4096
  // bytes. Ignoring SIGXFSZ makes an oversized write return an error instead of killing the test
  // process.
  FileSizeLimit() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // Restores the limit before the handler, so the signal stays ignored until writes may grow
  // again.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }

 private:
  // Limit in force before construction; its rlim_max is carried unchanged into the lowered limit.
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
};

TEST_F(WriteFileTest, AFailedWriteLeavesTheOldContentWhole) {
  const fs::path single = folder_ / "notes.txt";
  const fs::path linked = folder_ / "linked.txt";
  std::ofstream(single) << "the old text";
  std::ofstream(linked) << "the old linked text";
  fs::create_hard_link(linked, folder_ / "other-name.txt");  // rewritten in place
  std::vector<std::string> failures;
  {
    // Scoped so the limit is lifted before contents() and others() run below.
    const FileSizeLimit full;
    for (const fs::path& path : {single, linked}) {
      // 64 * 1024 = 65536 bytes is sixteen times the 4096-byte limit, so every one of these writes
      // must fail partway.
      failures.push_back(write_file(check(path), Bytes(64 * 1024, 'x'), {}, path.string()));
    }
    // A failed append must not leave a partial tail on the old text either.
    failures.push_back(write_file(check(linked), Bytes(64 * 1024, 'x'), {.append = true}, linked.string()));
  }
  // Each message must contain the full path under folder_, because path.string() was passed as the
  // name to report.
  for (const std::string& failure : failures)
    EXPECT_NE(failure.find("cannot write " + folder_.string()), std::string::npos);
  EXPECT_EQ(contents(single), "the old text");
  EXPECT_EQ(contents(linked), "the old linked text");
  EXPECT_EQ(others(folder_, {"notes.txt", "linked.txt", "other-name.txt"}), std::vector<std::string>{});
}

// The check opened the folder; a swap for a link afterwards cannot send the
// write (or its temporary file) elsewhere.
TEST_F(WriteFileTest, WritesWhereTheCheckLookedAfterASwap) {
  fs::create_directory(folder_ / "docs");
  // The check is taken while docs is a real folder.
  const FsPathCheck target = check(folder_ / "docs" / "new.txt");
  ASSERT_TRUE(target.admitted());
  // docs is moved away and a link to outside_ takes its name before the write runs.
  fs::rename(folder_ / "docs", folder_ / "docs-before");
  fs::create_directory_symlink(outside_, folder_ / "docs");
  EXPECT_EQ(write_file(target, bytes("kept inside"), {}, "new.txt"), "");
  // The file appears in the moved folder, so the write used the folder the check holds, not the
  // name.
  EXPECT_EQ(contents(folder_ / "docs-before" / "new.txt"), "kept inside");
  EXPECT_EQ(others(outside_, {}), std::vector<std::string>{});
}

TEST_F(WriteFileTest, ALaterSaveRemovesWhatAKilledSaveLeft) {
  const fs::path file = folder_ / "notes.txt";
  std::ofstream(file) << "old";
  // No one holds this one, so the test expects it removed as a killed save's leftover.
  std::ofstream(folder_ / ".notes.txt.~abc123") << "left by a killed save";
  // Held under flock below, so it counts as a save in progress and must stay.
  std::ofstream(folder_ / ".notes.txt.~inuse1") << "another save holds it";
  // The test expects this name kept as well, although it shares the .notes.txt.~ prefix.
  std::ofstream(folder_ / ".notes.txt.~keep") << "not one of ours";
  const int busy = open((folder_ / ".notes.txt.~inuse1").c_str(), O_RDONLY);
  // An exclusive flock on a read-only descriptor marks the file busy while the write runs.
  ASSERT_EQ(flock(busy, LOCK_EX), 0);
  EXPECT_EQ(write_file(check(file), bytes("new"), {}, "notes.txt"), "");
  // Closed only after the write, so the lock covers the whole save.
  close(busy);
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(others(folder_, {"notes.txt"}), (std::vector<std::string>{".notes.txt.~inuse1", ".notes.txt.~keep"}));
}

// The permission cases need a user without root's rights: the write runs in
// a child process that has become `nobody`.
class UnprivilegedWriteTest : public FileIoTest {
 protected:
  // uid and gid the child switches to; SetUp gives folder_ to this owner so the child can create
  // entries in it.
  static constexpr uid_t k_nobody = 65534;

  void SetUp() override {
    FileIoTest::SetUp();
    // Only root can switch to another user, so the case is skipped for any other effective uid.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody; running as uid " << geteuid();
    ASSERT_EQ(chown(folder_.c_str(), k_nobody, k_nobody), 0);
  }

  // The error text of the write as nobody.
  std::string write_as_nobody(const fs::path& path, const std::string& text) {
    // The child writes its result text into channel[1]; the parent reads channel[0] until end of
    // file.
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      std::string result = "cannot become nobody";
      // Groups are dropped first and the gid is set before the uid, because after setuid the
      // process can no longer change either. Any failure sends the preset message instead.
      if (setgroups(0, nullptr) == 0 && setgid(k_nobody) == 0 && setuid(k_nobody) == 0) {
        result = write_file(check(path), bytes(text), {}, path.string());
      }
      // The write's result is ignored; a short write would show up as cut text in the parent.
      const ssize_t ignored = write(channel[1], result.data(), result.size());
      (void)ignored;
      // _exit ends the child without running atexit handlers or flushing the stdio buffers it
      // copied from the parent.
      _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file.
    close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, got);
    close(channel[0]);
    // Reaps the child without checking its status, since the text already carries the outcome.
    waitpid(child, nullptr, 0);
    return result;
  }

  // Uses lstat, so a link is described rather than its target. On failure the zeroed struct is
  // returned.
  static struct stat info(const fs::path& path) {
    struct stat result {};
    lstat(path.c_str(), &result);
    return result;
  }
};

TEST_F(UnprivilegedWriteTest, KeepsWhatTheFileSystemPromises) {
  const fs::path read_only = folder_ / "read-only.txt";
  std::ofstream(read_only) << "must stay";
  ASSERT_EQ(chown(read_only.c_str(), k_nobody, k_nobody), 0);
  // Owned by nobody but mode 0444, so the refusal comes from the permission bits, not from
  // ownership.
  chmod(read_only.c_str(), 0444);
  EXPECT_EQ(write_as_nobody(read_only, "x"), "cannot write " + read_only.string() + ": Permission denied");
  EXPECT_EQ(contents(read_only), "must stay");

  // Root's file that anyone may write keeps its owner.
  const fs::path roots = folder_ / "roots.txt";
  std::ofstream(roots) << "old";
  chmod(roots.c_str(), 0666);
  EXPECT_EQ(write_as_nobody(roots, "new"), "");
  EXPECT_EQ(contents(roots), "new");
  // The owner is still uid 0 after nobody's write, so the file was written in place; a replacement
  // made by nobody would belong to nobody.
  EXPECT_EQ(info(roots).st_uid, 0u);
  EXPECT_EQ(info(roots).st_mode & 07777, 0666u);

  // A writable file in a folder the user cannot write.
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  std::ofstream(locked / "file.txt") << "old";
  ASSERT_EQ(chown((locked / "file.txt").c_str(), k_nobody, k_nobody), 0);
  // locked belongs to root with mode 0755, so nobody cannot create entries there and no temporary
  // fits beside the file. The write must still succeed.
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(write_as_nobody(locked / "file.txt", "new"), "");
  EXPECT_EQ(contents(locked / "file.txt"), "new");
  EXPECT_EQ(others(locked, {"file.txt"}), std::vector<std::string>{});
  EXPECT_EQ(others(folder_, {"read-only.txt", "roots.txt", "locked"}), std::vector<std::string>{});
}

}  // namespace
