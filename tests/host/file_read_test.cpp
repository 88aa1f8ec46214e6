/*
 * Tests read_regular_file and list_folder on a real temporary folder through FileIoTest, whose
 * scope admits everything under its "home" folder. Each call starts from an FsPathCheck made by
 * check_fs_path. Cases cover non-regular files refused by kind, the size cap, reads after a folder
 * is swapped for a symlink, listing entry kinds while leaving out names that are not UTF-8, and
 * relative paths.
 */
#include "file_read.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "file_io_fixture.h"
#include "fs_limits.h"

namespace {

using namespace morvane;
using file_io::contents;
using file_io::FileIoTest;
namespace fs = std::filesystem;

// The bytes read, or the error text.
std::string text_of(const FileContents& read) {
  if (!read.error.empty()) return read.error;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(read.bytes.get(), &size));
  return std::string(data, size);
}

using ReadFileTest = FileIoTest;

// None of these may be opened for reading: a FIFO without a writer would
// block the worker for good, a device never ends.
TEST_F(ReadFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  // A FIFO with no writer, so opening it for reading would block.
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (folder_ / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(folder_ / "folder");
  // /dev/zero lies outside the scope; adding it to own_ admits it, so its refusal below is by
  // kind.
  own_.add_file("/dev/zero");  // as when picked in a dialog

  struct Case {
    fs::path path;
    std::string kind;
  };
  const Case cases[] = {
      {folder_ / "pipe", "a FIFO"},
      {folder_ / "socket", "a socket"},
      {"/dev/zero", "a character device"},
      {folder_ / "folder", "a folder"},
  };
  for (const Case& c : cases) {
    const FileContents read = read_regular_file(check(c.path), c.path.string());
    EXPECT_FALSE(read.error.empty()) << c.path;
    // The message names the path and what kind of entry it is.
    EXPECT_EQ(text_of(read), "cannot read " + c.path.string() + ": it is " + c.kind + ", not a regular file");
  }
  close(listener);
  EXPECT_TRUE(fs::is_fifo(folder_ / "pipe"));
}

TEST_F(ReadFileTest, RefusesAFileAboveTheCapByItsSize) {
  const fs::path big = folder_ / "big.bin";
  std::ofstream(big) << "x";
  // One byte over k_max_read_bytes; both sizes show in MiB with one decimal, which here both round
  // to 64.0.
  fs::resize_file(big, k_max_read_bytes + 1);  // sparse: nothing to read fast
  const FileContents refused = read_regular_file(check(big), big.string());
  EXPECT_EQ(text_of(refused),
            "cannot read " + big.string() + ": the file is 64.0 MiB, more than the 64.0 MiB a read may take");

  fs::resize_file(big, 400ull * 1024 * 1024);
  // 400 MiB is refused by its size the same way.
  EXPECT_NE(text_of(read_regular_file(check(big), big.string())).find("the file is 400.0 MiB"), std::string::npos);

  const fs::path small = folder_ / "small.txt";
  // Non-ASCII UTF-8 content comes back byte for byte.
  std::ofstream(small) << "содержимое";
  const FileContents read = read_regular_file(check(small), small.string());
  ASSERT_TRUE(read.error.empty());
  EXPECT_EQ(text_of(read), "содержимое");
}

// The check opened the path; swapping a folder for a link to elsewhere after
// it changes nothing the read or listing uses.
TEST_F(ReadFileTest, ReadsWhatWasCheckedAfterASwap) {
  fs::create_directory(folder_ / "docs");
  std::ofstream(folder_ / "docs" / "a.txt") << "inside";
  std::ofstream(outside_ / "a.txt") << "outside";
  const FsPathCheck file = check(folder_ / "docs" / "a.txt");
  const FsPathCheck listing = check(folder_ / "docs");
  ASSERT_TRUE(file.admitted());
  ASSERT_TRUE(listing.admitted());

  fs::rename(folder_ / "docs", folder_ / "docs-before");
  fs::create_directory_symlink(outside_, folder_ / "docs");
  // The second argument is only a name for messages; the bytes come from what the earlier check
  // admitted.
  EXPECT_EQ(text_of(read_regular_file(file, "a.txt")), "inside");
  const nlohmann::json entries = nlohmann::json::parse(list_folder(listing, "docs").json);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["name"], "a.txt");

  // Checked after the swap, the same path is outside the scope.
  EXPECT_EQ(check(folder_ / "docs" / "a.txt").error, "forbidden path: " + (folder_ / "docs" / "a.txt").string());
}

TEST_F(ReadFileTest, ListsEntriesWithTheirKindsAndLeavesOutNamesThatAreNotText) {
  fs::create_directory(folder_ / "sub");
  std::ofstream(folder_ / "file \"quoted\".txt") << "x";
  // Names holding bytes 0xff and 0xfe are not valid UTF-8 and must be left out of the listing.
  std::ofstream(folder_ /
                "a\xff"
                "b")
      << "1";
  std::ofstream(folder_ /
                "a\xfe"
                "b")
      << "2";
  fs::create_symlink(folder_ / "sub", folder_ / "link");
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);

  own_.add_folder(folder_.string(), false);
  const FolderEntries listed = list_folder(check(folder_), folder_.string());
  ASSERT_TRUE(listed.error.empty()) << listed.error;
  std::map<std::string, std::string> kinds;
  for (const auto& entry : nlohmann::json::parse(listed.json)) {
    // Each entry has exactly four fields: name and three kind flags.
    ASSERT_EQ(entry.size(), 4u);
    kinds[entry["name"]] =
        std::string(entry["isDirectory"] ? "d" : "") + (entry["isFile"] ? "f" : "") + (entry["isSymlink"] ? "l" : "");
  }
  // A regular file gives f, the symlink only l (it is not followed to its folder), the FIFO no
  // flag, and the folder d. The two non-text names are absent.
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                       {"file \"quoted\".txt", "f"}, {"link", "l"}, {"pipe", ""}, {"sub", "d"}}));
}

TEST_F(ReadFileTest, RefusesRelativePaths) {
  for (const char* path : {"notes.txt", "./notes.txt", "home/notes.txt"}) {
    const FsPathCheck result = check_fs_path(path, scope_, own_);
    // Every relative form is refused, even one naming the fixture's own folder, and the message
    // echoes the path as given.
    EXPECT_EQ(result.error, std::string("unsafe path, it is not absolute: ") + path);
  }
}

}  // namespace
