// Files in and out of scope, as the web client reaches them through the bridge.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "host_calls_support.h"

namespace {

using namespace host_calls;

// The whole file is read as raw bytes. A missing file gives an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostCallsFs, ReadsWritesAndListsWithinTheHomeScope) {
  harness::TempHome home;
  fs::create_directories(home.home() / "project" / "src");
  fs::create_directories(home.home() / ".secret");
  // The readme starts with a UTF-8 byte order mark. read_text_file returns the text without it.
  std::ofstream(home.home() / "project" / "readme.md") << "\xEF\xBB\xBF# Проект\n";
  std::ofstream(home.home() / "project" / "old.txt") << "old content, longer than the new one";
  // The mode 0600 is checked again after old.txt is replaced, to show that the replacement keeps
  // the original file's mode.
  chmod((home.home() / "project" / "old.txt").c_str(), 0600);
  std::ofstream(home.home() / ".secret" / "token") << "t";
  std::ofstream(home.home() / ".." / "outside.txt") << "outside";
  // hidden-link inside project points to the hidden .secret folder. It is used both for the
  // listing and for a write through it.
  fs::create_directory_symlink(home.home() / ".secret", home.home() / "project" / "hidden-link");

  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const attempt = (cmd, args, options) => I.invoke(cmd, args, options).then(
        (value) => ({ ok: value instanceof ArrayBuffer ? new TextDecoder().decode(value) : value }),
        (error) => ({ error, type: typeof error }));
    const write = (path, text) => attempt("plugin:fs|write_text_file", new TextEncoder().encode(text),
        { headers: { path: encodeURIComponent(path), options: "undefined" } });
    const out = {};
    out.read = await attempt("plugin:fs|read_text_file", { path: HOME + "/project/readme.md" });
    out.list = await attempt("plugin:fs|read_dir", { path: HOME + "/project" });
    out.listHome = await attempt("plugin:fs|read_dir", { path: HOME });
    out.hidden = await attempt("plugin:fs|read_text_file", { path: HOME + "/.secret/token" });
    out.outside = await attempt("plugin:fs|read_text_file", { path: HOME + "/../outside.txt" });
    out.system = await attempt("plugin:fs|read_text_file", { path: "/etc/hostname" });
    out.bytesUnpicked = await attempt("plugin:fs|read_file", { path: HOME + "/project/readme.md" });
    out.missing = await attempt("plugin:fs|read_text_file", { path: HOME + "/project/none.txt" });
    out.written = await write(HOME + "/project/src/новый.txt", "строка 1\nline 2");
    out.replaced = await write(HOME + "/project/old.txt", "new");
    out.writeThroughLink = await write(HOME + "/project/hidden-link/planted", "x");
    out.writeOutside = await write("/etc/morvane-planted", "x");
    out.openPath = await attempt("plugin:opener|open_path", { path: HOME + "/project" });
    out.remove = await attempt("plugin:fs|remove", { path: HOME + "/project/old.txt" });
    out.notServed = await attempt("plugin:fs|scope-app-index", {});
    out.join = await attempt("plugin:path|join", { paths: [HOME + "/project", "src"] });
    out.shell = await attempt("desktop_shell_run", { kind: "powershell", script: "dir", cwd: null });
    out.shellBad = await attempt("desktop_shell_run", { kind: "cmd", cwd: 5 });
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  const std::string h = home.home().string();

  EXPECT_EQ(answer["read"]["ok"], "# Проект\n");
  std::map<std::string, bool> listed;
  for (const auto& entry : answer["list"]["ok"]) listed[entry["name"]] = entry["isDirectory"];
  // The link is listed as a non-directory, so the listing does not follow it into .secret.
  EXPECT_EQ(listed, (std::map<std::string, bool>{
                        {"hidden-link", false}, {"old.txt", false}, {"readme.md", false}, {"src", true}}));
  // HOME itself cannot be listed, although the project folder inside it can.
  EXPECT_EQ(answer["listHome"]["error"], "forbidden path: " + h);
  EXPECT_EQ(answer["hidden"]["error"], "forbidden path: " + h + "/.secret/token");
  // A path climbing out with ".." is refused by a check whose message mentions parent-folder.
  EXPECT_NE(answer["outside"]["error"].get<std::string>().find("parent-folder"), std::string::npos);
  EXPECT_EQ(answer["system"]["error"], "forbidden path: /etc/hostname");
  // read_file, which returns bytes, refuses the readme even though read_text_file reads the same
  // path.
  EXPECT_EQ(answer["bytesUnpicked"]["error"], "forbidden path: " + h + "/project/readme.md");
  EXPECT_EQ(answer["missing"]["type"], "string");
  EXPECT_NE(answer["missing"]["error"].get<std::string>().find("No such file"), std::string::npos);

  EXPECT_EQ(answer["written"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(read(home.home() / "project" / "src" / "новый.txt"), "строка 1\nline 2");
  EXPECT_EQ(read(home.home() / "project" / "old.txt"), "new");
  struct stat info {};
  ASSERT_EQ(stat((home.home() / "project" / "old.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(answer["writeThroughLink"]["error"], "forbidden path: " + h + "/project/hidden-link/planted");
  // The refused write through the link left nothing in .secret.
  EXPECT_FALSE(fs::exists(home.home() / ".secret" / "planted"));
  EXPECT_EQ(answer["writeOutside"]["error"], "forbidden path: /etc/morvane-planted");
  EXPECT_FALSE(fs::exists("/etc/morvane-planted"));
  // Replacing old.txt leaves no stray file whose name starts with ".old.txt" in the folder.
  std::size_t stray = 0;
  for (const auto& entry : fs::directory_iterator(home.home() / "project")) {
    stray += entry.path().filename().string().rfind(".old.txt", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(stray, 0u);

  // These two commands are refused by the ACL before they run, so old.txt still exists.
  EXPECT_EQ(answer["openPath"]["error"], "Command plugin:opener|open_path not allowed by ACL");
  EXPECT_EQ(answer["remove"]["error"], "Command plugin:fs|remove not allowed by ACL");
  EXPECT_TRUE(fs::exists(home.home() / "project" / "old.txt"));
  // A command name the host does not serve gets a not-found error.
  EXPECT_EQ(answer["notServed"]["error"], "command scope-app-index not found");
  EXPECT_EQ(answer["join"]["ok"], h + "/project/src");
  // The shell command is refused with a fixed message on this build. Malformed arguments are
  // reported, with a message naming `script`.
  EXPECT_EQ(answer["shell"]["error"], "Shell-команды доступны только в Windows-сборке .exe.");
  EXPECT_NE(answer["shellBad"]["error"].get<std::string>().find("`script`"), std::string::npos);
}

TEST(HostCallsFs, AWrongKeyGetsNoAnswer) {
  harness::TempHome home;
  std::ofstream(home.home() / "note.txt") << "n";
  harness::ExitStatus status;
  // The page sends a read twice, once as a request to the channel scheme and once through the
  // message handler, each with a key the host did not issue. It then posts one message carrying no
  // key at all.
  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    let ran = 0;
    const callback = I.transformCallback(() => { ran += 1; }, true);
    const error = I.transformCallback(() => { ran += 1; }, true);
    const headers = { "Content-Type": "application/json", "Host-Callback": String(callback),
                      "Host-Error": String(error), "Host-Invoke-Key": "00000000000000000000000000000000" };
    let load;
    try {
      const response = await fetch("morvane-ipc://localhost/" + encodeURIComponent("plugin:fs|read_text_file"),
          { method: "POST", headers, body: JSON.stringify({ path: HOME + "/note.txt" }) });
      load = "answered " + response.status;
    } catch (failure) {
      load = "failed";
    }
    window.webkit.messageHandlers.morvaneIpc.postMessage(JSON.stringify({ cmd: "plugin:fs|read_text_file",
        callback, error, options: {}, payload: { path: HOME + "/note.txt" }, key: "0" }));
    await new Promise((resolve) => setTimeout(resolve, 300));
    // A message of its own with no key at all.
    const lone = I.transformCallback(() => { ran += 1; }, true);
    window.webkit.messageHandlers.morvaneIpc.postMessage(JSON.stringify({ cmd: "plugin:path|join",
        callback: lone, error: lone, options: {}, payload: { paths: ["a"] } }));
    await new Promise((resolve) => setTimeout(resolve, 300));
    const after = await I.invoke("plugin:path|join", { paths: ["a", "b"] });
    return { load, ran, after };
  )JS",
                                           &status);
  ASSERT_FALSE(answer.is_null());
  // The request gets no response at all, so the fetch rejects.
  EXPECT_EQ(answer["load"], "failed");
  // None of the callbacks ever ran, for either the refused request or the refused messages.
  EXPECT_EQ(answer["ran"], 0);
  // A properly issued call still works afterwards.
  EXPECT_EQ(answer["after"], "a/b");

  std::size_t lines = 0;
  std::istringstream err(status.err);
  for (std::string line; std::getline(err, line);) {
    if (line.find("host call dropped") == std::string::npos) continue;
    ++lines;
    // No drop line carries a run of 32 hexadecimal digits.
    EXPECT_FALSE(std::regex_search(line, std::regex("[0-9a-f]{32}"))) << line;
  }
  // One for the request (its fallback message is dropped quietly), one for the
  // message that came alone.
  EXPECT_EQ(lines, 2u) << status.err;
}

// When the channel's scheme is blocked, calls go through the message handler
// and come back through the page function, bytes included.
TEST(HostCallsFs, FallsBackToTheMessageHandler) {
  harness::TempHome home;
  fs::create_directories(home.home() / "docs");
  std::ofstream(home.home() / "docs" / "a.txt") << "через обработчик";
  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const policy = document.createElement("meta");
    policy.httpEquiv = "Content-Security-Policy";
    policy.content = "connect-src 'none'";
    document.head.appendChild(policy);
    const attempt = (cmd, args, options) => I.invoke(cmd, args, options).then(
        (value) => ({ ok: value instanceof ArrayBuffer ? new TextDecoder().decode(value) : value }),
        (error) => ({ error }));
    const out = {};
    out.read = await attempt("plugin:fs|read_text_file", { path: HOME + "/docs/a.txt" });
    out.write = await attempt("plugin:fs|write_text_file", new TextEncoder().encode("<b>'\"\\"),
        { headers: { path: encodeURIComponent(HOME + "/docs/b.txt") } });
    out.list = await attempt("plugin:fs|read_dir", { path: HOME + "/docs" });
    out.refused = await attempt("plugin:opener|open_path", { path: HOME });
    out.text = await attempt("plugin:path|join", { paths: ["x'); alert(1); ('", "y"] });
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["read"]["ok"], "через обработчик");
  EXPECT_EQ(answer["write"], (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(read(home.home() / "docs" / "b.txt"), "<b>'\"\\");
  // The folder holds a.txt and the b.txt just written.
  EXPECT_EQ(answer["list"]["ok"].size(), 2u);
  EXPECT_EQ(answer["refused"]["error"], "Command plugin:opener|open_path not allowed by ACL");
  // Text with quotes and parentheses is returned as plain data, joined with a slash.
  EXPECT_EQ(answer["text"]["ok"], "x'); alert(1); ('/y");
}

}  // namespace
