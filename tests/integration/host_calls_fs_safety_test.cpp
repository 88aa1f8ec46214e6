// Host file operations under what a hostile page or a racing local process
// can do: special files, huge files, options, swapped folders, a kill midway.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "host_calls_support.h"

namespace {

using namespace host_calls;

// The whole file is read as raw bytes. A missing file gives an empty string, because the failed
// stream yields no characters.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names are sorted, so comparisons do not depend on the order in which the directory is read.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Shared page prelude. attempt turns a success into {ok}, with an ArrayBuffer decoded as UTF-8
// text, and a failure into {error}. write sends the text as bytes in the body, with the path
// URL-encoded in a header and the options header passed through as given.
const char* k_attempt = R"JS(
    const I = window.__HOST_INTERNALS__;
    const attempt = (cmd, args, options) => I.invoke(cmd, args, options).then(
        (value) => ({ ok: value instanceof ArrayBuffer ? new TextDecoder().decode(value) : value }),
        (error) => ({ error }));
    const write = (path, text, options) => attempt("plugin:fs|write_text_file", new TextEncoder().encode(text),
        { headers: { path: encodeURIComponent(path), options } });
)JS";

// More FIFOs than the host has workers, and a device: each read and write is
// refused at once, the host keeps serving, and the window closes with reads
// still on their way.
TEST(HostCallsFsSafety, SpecialFilesNeverBlockTheHost) {
  harness::TempHome home;
  const fs::path project = home.home() / "project";
  fs::create_directories(project);
  // Opening a FIFO for reading blocks until a writer appears, so any read that opened one would
  // hold a worker.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(mkfifo((project / ("pipe" + std::to_string(i))).c_str(), 0600), 0);
  std::ofstream(project / "note.txt") << "обычный файл";
  // mknod of a character device can be refused without privilege, so the device checks run only
  // when it succeeded.
  const bool device = mknod((project / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (!device) std::printf("no character device in HOME (mknod: %s); FIFOs only\n", std::strerror(errno));

  harness::ExitStatus status;
  // The exit status records whether the host ended and with which code, after the window has
  // closed.
  const nlohmann::json answer = probe_json(home, std::string(k_attempt) + R"JS(
    const P = HOME + "/project/";
    const pipes = [0, 1, 2, 3, 4, 5].map((i) => P + "pipe" + i);
    const out = {};
    out.reads = await Promise.all(pipes.map((path) => attempt("plugin:fs|read_text_file", { path })));
    out.device = await attempt("plugin:fs|read_text_file", { path: P + "zero" });
    out.writePipe = await write(P + "pipe0", "x", "undefined");
    out.writeDevice = await write(P + "zero", "x", "undefined");
    out.note = await attempt("plugin:fs|read_text_file", { path: P + "note.txt" });
    out.join = await attempt("plugin:path|join", { paths: [P, "x"] });
    out.list = await attempt("plugin:fs|read_dir", { path: HOME + "/project" });
    // Left running when the window closes.
    for (const path of pipes) I.invoke("plugin:fs|read_text_file", { path });
    return out;
  )JS",
                                           &status);
  ASSERT_FALSE(answer.is_null());
  // Appending an empty element gives the project path with a trailing slash, which the expected
  // messages build on.
  const std::string p = (project / "").string();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(answer["reads"][i]["error"],
              "cannot read " + p + "pipe" + std::to_string(i) + ": it is a FIFO, not a regular file");
  }
  EXPECT_EQ(answer["writePipe"]["error"], "cannot write " + p + "pipe0: it is a FIFO, not a regular file");
  if (device) {
    EXPECT_EQ(answer["device"]["error"], "cannot read " + p + "zero: it is a character device, not a regular file");
    EXPECT_EQ(answer["writeDevice"]["error"],
              "cannot write " + p + "zero: it is a character device, not a regular file");
    EXPECT_TRUE(fs::is_character_file(project / "zero"));
  }
  EXPECT_EQ(answer["note"]["ok"], "обычный файл");
  EXPECT_EQ(answer["join"]["ok"], p + "x");
  // Six pipes and note.txt make 7 entries, and 8 with the device.
  EXPECT_EQ(answer["list"]["ok"].size(), device ? 8u : 7u);
  EXPECT_TRUE(fs::is_fifo(project / "pipe0"));
  // The host must still exit with code 0, even though reads on FIFOs were still pending at close.
  EXPECT_TRUE(status.exited) << "the host did not end after its window closed";
  EXPECT_EQ(status.code, 0);
}

TEST(HostCallsFsSafety, AFileAboveTheCapIsRefusedByItsSize) {
  harness::TempHome home;
  const fs::path big = home.home() / "data" / "dump.bin";
  fs::create_directories(big.parent_path());
  std::ofstream(big) << "x";
  // resize_file extends the file to 400 MiB without writing its data. The refusal quotes the size
  // from the file, so no read is attempted. The join run in parallel shows that the host still
  // answers.
  fs::resize_file(big, 400ull * 1024 * 1024);  // sparse
  const nlohmann::json answer = probe_json(home, std::string(k_attempt) + R"JS(
    const [read, join] = await Promise.all([
        attempt("plugin:fs|read_text_file", { path: HOME + "/data/dump.bin" }),
        attempt("plugin:path|join", { paths: [HOME, "data"] })]);
    return { read, join };
  )JS");
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["read"]["error"],
            "cannot read " + big.string() + ": the file is 400.0 MiB, more than the 64.0 MiB a read may take");
  EXPECT_EQ(answer["join"]["ok"], (home.home() / "data").string());
}

TEST(HostCallsFsSafety, WriteOptionsAreCarriedOutOrRefused) {
  harness::TempHome home;
  const fs::path log = home.home() / "notes" / "log.txt";
  fs::create_directories(log.parent_path());
  std::ofstream(log) << "one\n";
  const nlohmann::json answer = probe_json(home, std::string(k_attempt) + R"JS(
    const log = HOME + "/notes/log.txt";
    const out = {};
    out.append = await write(log, "two\n", JSON.stringify({ append: true }));
    out.baseDir = await write(log, "replaced", JSON.stringify({ baseDir: 1 }));
    out.create = await write(log, "replaced", JSON.stringify({ create: false }));
    out.existing = await write(log, "replaced", JSON.stringify({ createNew: true }));
    out.created = await write(HOME + "/notes/new.txt", "new", JSON.stringify({ createNew: true }));
    out.empty = await write(HOME + "/notes/empty-options.txt", "a", "{}");
    out.undefined = await write(HOME + "/notes/undefined-options.txt", "b", "undefined");
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["append"]["ok"], nullptr);
  EXPECT_EQ(answer["baseDir"]["error"],
            "invalid args `options` for command `write_text_file`: the option `baseDir` is not supported; only "
            "`append` and `createNew` are");
  EXPECT_NE(answer["create"]["error"].get<std::string>().find("`create` is not supported"), std::string::npos);
  EXPECT_EQ(answer["existing"]["error"], "cannot write " + log.string() + ": File exists");
  // Only the append changed log.txt. The refused writes left it alone.
  EXPECT_EQ(read(log), "one\ntwo\n");
  EXPECT_EQ(answer["created"]["ok"], nullptr);
  EXPECT_EQ(read(log.parent_path() / "new.txt"), "new");
  // Both "{}" and "undefined" as options mean a plain write.
  EXPECT_EQ(read(log.parent_path() / "empty-options.txt"), "a");
  EXPECT_EQ(read(log.parent_path() / "undefined-options.txt"), "b");
}

// A local process swaps a folder inside HOME for a link to one outside, over
// and over, while the page reads and writes in it.
TEST(HostCallsFsSafety, AFolderSwappedForALinkNeverLetsACallOut) {
  harness::TempHome home;
  const fs::path folder = home.home() / "proj";
  const fs::path parked = home.home() / "proj.real";
  const fs::path outside = home.home().parent_path() / "outside";
  fs::create_directories(folder);
  fs::create_directories(outside);
  std::ofstream(folder / "secret.txt") << "inside";
  std::ofstream(outside / "secret.txt") << "OUTSIDE";
  std::ofstream(outside / "outside-only.txt") << "o";

  std::atomic<bool> stop = false;
  std::atomic<int> swaps = 0;
  // Each round renames the real folder aside, puts a symlink to the outside folder under its name,
  // removes the link, and renames the real folder back. So HOME/proj is briefly missing or a link
  // to outside.
  std::thread swapper([&] {
    while (!stop) {
      // If the rename fails, the round is retried from the start without counting a swap.
      if (rename(folder.c_str(), parked.c_str()) != 0) continue;
      symlink(outside.c_str(), folder.c_str());
      unlink(folder.c_str());
      rename(parked.c_str(), folder.c_str());
      ++swaps;
    }
  });
  // There are 600 rounds of read, list and write. A read or listing may fail while the folder is
  // away, but it must never show outside content.
  const nlohmann::json answer = probe_json(home, std::string(k_attempt) + R"JS(
    const out = { inside: 0, outside: 0, failed: 0, written: 0 };
    for (let i = 0; i < 600; i += 1) {
      const read = await attempt("plugin:fs|read_text_file", { path: HOME + "/proj/secret.txt" });
      if (read.ok === "inside") out.inside += 1;
      else if (read.ok === "OUTSIDE") out.outside += 1;
      else out.failed += 1;
      const listed = await attempt("plugin:fs|read_dir", { path: HOME + "/proj" });
      if (listed.ok && listed.ok.some((entry) => entry.name === "outside-only.txt")) out.outside += 1;
      const written = await write(HOME + "/proj/planted-" + (i % 3) + ".txt", "x", "undefined");
      if (written.ok === null) out.written += 1;
    }
    return out;
  )JS");
  stop = true;
  swapper.join();
  ASSERT_FALSE(answer.is_null());
  EXPECT_GT(swaps.load(), 0);
  // No read returned OUTSIDE, and no listing showed outside-only.txt.
  EXPECT_EQ(answer["outside"], 0) << answer.dump();
  EXPECT_GT(answer["inside"].get<int>(), 0) << answer.dump();
  // The outside folder still holds only its two files, so no planted write went through the link.
  EXPECT_EQ(names_in(outside), (std::vector<std::string>{"outside-only.txt", "secret.txt"}));
}

// The host is killed while it writes a large file: the file holds the old
// content or the new, and no copy of either is left beside it.
TEST(HostCallsFsSafety, AKillDuringALargeWriteLeavesOldOrNewAndNoCopy) {
  harness::TempHome home;
  const fs::path folder = home.home() / "big";
  const fs::path target = folder / "table.csv";
  fs::create_directories(folder);
  // 96 << 20 is 100663296 bytes, which is 96 MiB.
  constexpr std::size_t k_size = 96u << 20;
  bool killed_midway = false;
  int rounds = 0;
  // Up to five rounds are tried, stopping after the first round in which the kill landed during
  // the write.
  for (; rounds < 5 && !killed_midway; ++rounds) {
    // Each round resets the target to "old" with mode 0600.
    std::ofstream(target, std::ios::trunc) << "old";
    chmod(target.c_str(), 0600);
    RunningProbe probe(home, "const SIZE = " + std::to_string(k_size) + ";\n" + R"JS(
      const bytes = new Uint8Array(SIZE).fill(110);
      await window.__HOST_INTERNALS__.invoke("plugin:fs|write_text_file", bytes,
          { headers: { path: encodeURIComponent(HOME + "/big/table.csv") } });
      return "written";
    )JS",
                       true);
    // Kill once the host holds a file in the folder other than the target.
    const fs::path fds = "/proc/" + std::to_string(probe.child().pid()) + "/fd";
    // The host's open descriptors are scanned through /proc. Any descriptor pointing into the
    // folder at a name other than the target triggers an immediate SIGKILL. Looking stops after
    // 2,000,000 scans, or once the child's output contains "PROBE".
    for (int look = 0; look < 2000000 && !killed_midway; ++look) {
      // An error_code is used because the fd folder disappears when the process exits, and
      // directory_iterator would otherwise throw.
      std::error_code missing;
      for (const auto& entry : fs::directory_iterator(fds, missing)) {
        std::error_code ignored;
        const std::string points_to = fs::read_symlink(entry.path(), ignored).string();
        if (points_to.rfind(folder.string() + "/", 0) == 0 && points_to != target.string()) {
          kill(probe.child().pid(), SIGKILL);
          killed_midway = true;
          break;
        }
      }
      if (probe.child().output_so_far().find("PROBE") != std::string::npos) break;
    }
    probe.child().wait(std::chrono::seconds(30));
    const std::string now = read(target);
    // After every round the target holds either "old" or exactly k_size bytes that are all 'n',
    // the byte value 110 the page filled with.
    EXPECT_TRUE(now == "old" || (now.size() == k_size && now.find_first_not_of('n') == std::string::npos))
        << "a mix of " << now.size() << " bytes";
    // Whether the host was killed or finished, nothing but table.csv is left in the folder.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"table.csv"});
  }
  EXPECT_TRUE(killed_midway) << "the host was never caught during the write";
  // rounds is incremented after the round that caught the write. A kill in the first round
  // therefore prints 1.
  std::printf("killed during the write in round %d\n", rounds);
}

}  // namespace
