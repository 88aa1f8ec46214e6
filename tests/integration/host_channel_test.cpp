// The call channel as a hostile or unlucky page meets it: calls interrupted
// by a reload, bodies too deep or too large on both roads, and a web process
// that dies under the page.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "host_calls_support.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;

// A probe whose script runs on every load of the page; each answer is one
// "PROBE " line.
class EachLoadProbe {
 public:
  // Writes the script beside the home directory rather than inside it, after passing it through
  // with_home, and starts the probe with --each-load, so the script runs on every page load and
  // the window stays open until the test closes it.
  EachLoadProbe(const harness::TempHome& home, const std::string& body) {
    const fs::path file = home.home() / ".." / "each-load-probe.js";
    std::ofstream(file) << with_home(home, body);
    child_ = std::make_unique<harness::Child>(std::vector<std::string>{HOST_PROBE_EXE, file.string(), "--each-load"},
                                              home.environment());
  }

  // The answers printed so far, once there are at least `count`.
  std::vector<std::string> answers(std::size_t count, std::chrono::seconds timeout) {
    // Polls the child's output every 50 ms until the deadline. On timeout it returns the answers
    // found so far, even if there are fewer than `count`, so each caller asserts the size itself.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> found;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each pass rescans the whole output from the start, so the list is cleared rather than
      // appended to.
      found.clear();
      const std::string& out = child_->output_so_far();
      // Any occurrence of "PROBE" starts an answer, including the probe's "PROBE-ERROR" and
      // "PROBE-NOTE" lines.
      for (std::size_t at = out.find("PROBE"); at != std::string::npos; at = out.find("PROBE", at + 1)) {
        const std::size_t end = out.find('\n', at);
        // A line still missing its newline is left for a later pass, so a half-printed answer is
        // never returned.
        if (end == std::string::npos) break;
        found.push_back(out.substr(at, end - at));
      }
      // The list may hold more than `count` answers.
      if (found.size() >= count) return found;
      std::this_thread::sleep_for(50ms);
    }
    return found;
  }

  harness::Child& child() { return *child_; }

 private:
  std::unique_ptr<harness::Child> child_;
};

// The web processes among the descendants of `root`.
std::set<pid_t> web_processes(pid_t root) {
  // Reads every /proc/<pid>/stat once, building a parent map and a name map, and only then walks
  // the ancestry, so the tree is taken from a single scan.
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
  while (const dirent* entry = readdir(proc.get())) {
    // Non-numeric entries such as "self" give 0 from atoi and are skipped.
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // A process that exits between readdir and this open yields empty text, which fails the
    // parenthesis check below and is skipped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('(');
    // The name may itself contain ')' or spaces, so the last ')' closes it. For example, "1234
    // (WebKitWebProces) S 1200 …" gives the name "WebKitWebProces", state "S" and parent 1200.
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    name[pid] = text.substr(open + 1, close - open - 1);
    // Skipping ") " leaves the state field first, followed by the parent pid.
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  std::set<pid_t> found;
  for (const auto& [pid, comm] : name) {
    // The kernel truncates a process name to 15 characters, hence the truncated prefix.
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    // Walks up from the parent, so `root` itself never counts. An unknown pid reads as parent 0
    // from the map, which ends the walk.
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == root) {
        found.insert(pid);
        break;
      }
    }
  }
  return found;
}

// Polls up to 3000 times at 10 ms intervals, roughly 30 s plus scan time, and returns the web
// processes not in `not_these`. It returns an empty set on timeout.
std::set<pid_t> wait_for_web_process(pid_t root, const std::set<pid_t>& not_these) {
  for (int i = 0; i < 3000; ++i) {
    std::set<pid_t> now = web_processes(root);
    // A killed process can stay listed in /proc until it is reaped, so already-killed pids are
    // excluded here.
    for (pid_t gone : not_these) now.erase(gone);
    if (!now.empty()) return now;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

TEST(HostChannel, ACallInFlightWhenThePageReloadsRunsOnce) {
  harness::TempHome home;
  // The page treats a failed read_dir as no flags, so the directory is created before the probe
  // starts.
  fs::create_directories(home.home() / "flags");
  harness::Display display;
  // The call stays in flight while its chooser is open; the test tells the
  // page when to reload by writing a file.
  EachLoadProbe probe(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    // A later call answered: the calls are handled in order, so a call sent
    // again on the reload was too.
    if (sessionStorage.getItem("reloaded")) return I.invoke("plugin:path|join", { paths: ["second"] });
    sessionStorage.setItem("reloaded", "yes");
    I.invoke("plugin:dialog|save", { options: { title: "Save the chat" } }).catch(() => {});
    for (let i = 0; i < 1200; i += 1) {
      const flags = await I.invoke("plugin:fs|read_dir", { path: HOME + "/flags" }).catch(() => []);
      if (flags.some((entry) => entry.name === "go")) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    location.reload();
    return "first";
  )JS");
  // The chooser appearing shows that the save call is in flight. The page meanwhile polls for the
  // flag for up to 1200 × 50 ms.
  const std::optional<Window> chooser = display.wait_for_window("Save the chat", 60s);
  ASSERT_TRUE(chooser) << probe.child().output_so_far();
  // The "go" file ends the page's polling loop, which then reloads the page while the save call is
  // still open.
  std::ofstream(home.home() / "flags" / "go") << "go";
  // Only the last answer is checked. The first line is whatever the first load's script produced
  // around the reload.
  const std::vector<std::string> answers = probe.answers(2, 60s);
  ASSERT_EQ(answers.size(), 2u) << probe.child().output_so_far();
  // The reloaded page's join call was answered, and calls are handled in order, so any resent save
  // had already been handled.
  EXPECT_EQ(answers.back(), "PROBE \"second\"");
  // A call sent again would have opened its chooser before that answer; once
  // the host has answered a ping, the chooser would be on the server.
  ASSERT_TRUE(display.ping(*chooser, 30s));
  // Exactly one chooser means the save call was not run again after the reload.
  EXPECT_EQ(windows_titled(display, "Save the chat").size(), 1u);
}

TEST(HostChannel, DeepOrLargeCallsGetAClearErrorOnBothRoads) {
  harness::TempHome home;
  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    // The run's key, as the bridge sends it.
    let key = null;
    const fetchAsShipped = window.fetch;
    window.fetch = (url, init) => {
      key = init.headers["host-invoke-key"];
      return fetchAsShipped(url, init);
    };
    await I.invoke("plugin:path|join", { paths: ["a", "b"] });
    window.fetch = fetchAsShipped;

    const deep = (levels) => "[".repeat(levels) + "]".repeat(levels);
    const request = async (cmd, body, type) => {
      const response = await fetch("morvane-ipc://localhost/" + encodeURIComponent(cmd), {
        method: "POST", body,
        headers: { "content-type": type, "host-callback": "1", "host-error": "2", "host-invoke-key": key },
      });
      return [response.headers.get("Host-Response"), await response.json()];
    };
    const message = (payload) => new Promise((resolve) => {
      const ok = I.transformCallback((value) => resolve(["ok", value]), true);
      const error = I.transformCallback((value) => resolve(["error", value]), true);
      window.webkit.messageHandlers.morvaneIpc.postMessage(
          `{"cmd":"plugin:path|join","callback":${ok},"error":${error},"payload":${payload},` +
          `"options":{},"key":${JSON.stringify(key)}}`);
    });
    const attempt = (cmd, args, options) =>
        I.invoke(cmd, args, options).then((value) => ["ok", value], (error) => ["error", String(error)]);
    const out = {};
    out.schemeDeep = await request("plugin:path|join", deep(1000000), "application/json");
    out.schemeJsonTooLarge = await request("plugin:path|join", " ".repeat(33 * 1024 * 1024) + "{}", "application/json");
    out.schemeRawTooLarge = await attempt("plugin:fs|write_text_file", new Uint8Array(64 * 1024 * 1024 + 1),
                                          { headers: { path: encodeURIComponent(HOME + "/big.bin"), options: "{}" } });
    out.messageDeep = await message(deep(1000000));
    out.messageShallow = await message('{"paths":["c","d"]}');

    // From here on the page's policy blocks the scheme: calls take the message road.
    const policy = document.createElement("meta");
    policy.httpEquiv = "Content-Security-Policy";
    policy.content = "connect-src 'none'";
    document.head.appendChild(policy);
    out.messageTooLarge = await attempt("plugin:path|join", { paths: ["x".repeat(9 * 1024 * 1024), "y"] });
    out.afterwards = await attempt("plugin:path|join", { paths: ["e", "f"] });
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  // deep(1000000) is a million '[' followed by a million ']'. It is refused against the 128-level
  // limit instead of being parsed all the way down.
  EXPECT_EQ(answer["schemeDeep"], (nlohmann::json{"error", "the arguments nest deeper than 128 levels"}));
  // The body is only 33 MiB of spaces and "{}", so the error comes from its size alone.
  EXPECT_EQ(answer["schemeJsonTooLarge"], (nlohmann::json{"error", "the call is larger than 32 MiB"}));
  // The raw body is 64 MiB plus one byte, one byte over the limit.
  EXPECT_EQ(answer["schemeRawTooLarge"], (nlohmann::json{"error", "the call is larger than 64 MiB"}));
  // The refused write left no file behind.
  EXPECT_FALSE(fs::exists(home.home() / "big.bin"));
  EXPECT_EQ(answer["messageDeep"], (nlohmann::json{"error", "the arguments nest deeper than 128 levels"}));
  // A normal message right after the deep one is still answered, showing the handler keeps
  // serving.
  EXPECT_EQ(answer["messageShallow"], (nlohmann::json{"ok", "c/d"}));
  // With the scheme blocked by the policy, the 9 MiB path goes through the message handler and is
  // refused there.
  EXPECT_EQ(answer["messageTooLarge"], (nlohmann::json{"error", "the call is too large for the message handler"}));
  // The channel still answers after that refusal.
  EXPECT_EQ(answer["afterwards"], (nlohmann::json{"ok", "e/f"}));
}

TEST(HostChannel, AKilledWebProcessBringsThePageBack) {
  harness::TempHome home;
  EachLoadProbe probe(home, R"JS(
    return await window.__HOST_INTERNALS__.invoke("plugin:path|join", { paths: ["back", String(performance.timeOrigin > 0)] });
  )JS");
  // The first answer shows the page has loaded before its web process is killed.
  ASSERT_EQ(probe.answers(1, 60s).size(), 1u) << probe.child().output_so_far();
  // The web process is found as a descendant of the probe's own process.
  const std::set<pid_t> first = wait_for_web_process(probe.child().pid(), {});
  ASSERT_FALSE(first.empty());
  for (pid_t pid : first) kill(pid, SIGKILL);

  // The second answer comes from the page loaded again after the crash.
  const std::vector<std::string> answers = probe.answers(2, 60s);
  ASSERT_EQ(answers.size(), 2u) << probe.child().output_so_far();
  EXPECT_EQ(answers[1], "PROBE \"back/true\"");
  harness::Display display;
  // The probe keeps its window open, so the test closes it to let the process end.
  const std::optional<Window> window = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(window);
  display.request_close(*window);
  const harness::ExitStatus status = probe.child().wait(30s);
  EXPECT_EQ(status.code, 0);
  // The host reports the reload on stderr.
  EXPECT_NE(status.err.find("loading the page again"), std::string::npos) << status.err;
}

TEST(HostChannel, AWebProcessThatDiesAgainAfterARestartIsRestartedAgain) {
  harness::TempHome home;
  EachLoadProbe probe(home, "return 1;");
  ASSERT_EQ(probe.answers(1, 60s).size(), 1u) << probe.child().output_so_far();
  // Killed pids accumulate here so the next wait returns only the restarted web process.
  std::set<pid_t> dead;
  // Each death comes once the page has been served again, sooner after the
  // restart than a user would notice.
  for (std::size_t death = 1; death <= 2; ++death) {
    const std::set<pid_t> running = wait_for_web_process(probe.child().pid(), dead);
    ASSERT_FALSE(running.empty());
    // Waiting for the death-th answer makes each kill land after the page has been served again.
    // The first kill follows answer 1 and the second follows answer 2.
    ASSERT_EQ(probe.answers(death, 60s).size(), death) << probe.child().output_so_far();
    for (pid_t pid : running) kill(pid, SIGKILL);
    dead.insert(running.begin(), running.end());
  }

  // A third answer shows the page came back after the second death too.
  ASSERT_EQ(probe.answers(3, 60s).size(), 3u) << probe.child().output_so_far();
  harness::Display display;
  const std::optional<Window> window = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(window);
  display.request_close(*window);
  const harness::ExitStatus status = probe.child().wait(30s);
  // The probe must end by exiting, not by a signal, and with code 0.
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << status.err;
}

TEST(HostChannel, AStreamedAnswerEqualsTheBytesOfTheFile) {
  harness::TempHome home;
  fs::create_directories(home.home() / "files");
  // Small answers go to the engine in one piece, large ones as a stream.
  const std::vector<std::pair<std::string, std::size_t>> files{
      {"small.bin", 4096}, {"edge.bin", 1024 * 1024}, {"large.bin", 5 * 1024 * 1024 + 7}};
  // Maps each file name to the lowercase hex SHA-256 computed here.
  std::map<std::string, std::string> digests;
  // The xorshift state carries over from file to file, so each file gets different bytes.
  std::uint32_t state = 2463534242u;
  for (const auto& [name, size] : files) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // Each byte is the low 8 bits of the current state.
      byte = static_cast<char>(state);
    }
    // Binary mode writes the bytes unchanged.
    std::ofstream(home.home() / "files" / name, std::ios::binary) << bytes;
    // GLib returns a newly allocated hex string, which is freed with g_free.
    std::unique_ptr<gchar, void (*)(gpointer)> digest(
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()),
        &g_free);
    // The string is copied into the map before the unique_ptr frees it.
    digests[name] = digest.get();
  }
  // The page builds the same two-digit lowercase hex per byte, so the digests compare as plain
  // strings.
  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const out = {};
    for (const name of ["small.bin", "edge.bin", "large.bin"]) {
      const bytes = await I.invoke("plugin:fs|read_text_file", { path: HOME + "/files/" + name });
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      out[name] = { size: bytes.byteLength, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("") };
    }
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  for (const auto& [name, size] : files) {
    // byteLength must equal the size written, including the odd 5 MiB + 7 size.
    EXPECT_EQ(answer[name]["size"], size) << name;
    EXPECT_EQ(answer[name]["sha256"], digests[name]) << name;
  }
}

TEST(HostChannel, AnAnswerReadAsItArrivesIsAnArrayBufferLikeOneTakenWhole) {
  harness::TempHome home;
  fs::create_directories(home.home() / "files");
  // Either side of the size from which the page copies an answer into place as it arrives.
  const std::vector<std::pair<std::string, std::size_t>> files{{"whole.bin", 1024 * 1024},
                                                               {"streamed.bin", 3 * 1024 * 1024 + 1}};
  for (const auto& [name, size] : files) {
    std::string bytes(size, '\0');
    // The i / 4096 term shifts the pattern every 4 KiB, so a misplaced block shows up. For
    // example, i = 4096 gives (28672 + 1) & 0xff = 1, where i * 7 alone would give 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    std::ofstream(home.home() / "files" / name, std::ios::binary) << bytes;
  }
  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const out = {};
    for (const name of ["whole.bin", "streamed.bin"]) {
      const bytes = await I.invoke("plugin:fs|read_text_file", { path: HOME + "/files/" + name });
      const view = new Uint8Array(bytes);
      let wrong = 0;
      for (let i = 0; i < view.length; i += 1) if (view[i] !== ((i * 7 + Math.floor(i / 4096)) & 0xff)) wrong += 1;
      out[name] = { kind: Object.prototype.toString.call(bytes), size: bytes.byteLength, wrong };
    }
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  for (const auto& [name, size] : files) {
    // The streamed answer must arrive as the same ArrayBuffer type as the whole one.
    EXPECT_EQ(answer[name]["kind"], "[object ArrayBuffer]") << name;
    EXPECT_EQ(answer[name]["size"], size) << name;
    // `wrong` counts the bytes that differ from the pattern, so 0 means every byte is in place.
    EXPECT_EQ(answer[name]["wrong"], 0) << name;
  }
}

}  // namespace
