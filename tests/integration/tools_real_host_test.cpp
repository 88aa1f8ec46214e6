// The local tools of the real app in the real host: signed in against the fake
// service, the "pc" tab and the connections panel driven in the page, the
// native choosers and the keyboard driven with xdotool, bytes checked on disk.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>

#include "host_calls_support.h"
#include "page_helpers.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;
using harness::FakeService;

// Reads in binary mode, so CR, CRLF and a byte-order mark come back exactly as they are on disk. A
// missing file reads as an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, so nested paths such as work/src/main.py can be written in one
// call.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Page helpers: waiting, the sign-in card, the tabs, the tree, the editor and
// the log. The page is the app as the user sees it; nothing reaches its modules.
constexpr char kPageHelpers[] = R"JS(
const signIn = () => signInAs("tools@example.test", "Tools", "secret-12345");
const treeRows = () => [...document.querySelectorAll(".mrv-tree-body > .mrv-tree-row")]
    .map((row) => [row.style.paddingLeft, row.textContent, row.getAttribute("title")]);
const fileRow = (path) => [...document.querySelectorAll(".mrv-tree-row.clickable")].find((r) => r.title === path);
const logText = () => [...document.querySelectorAll(".mrv-card")].find((c) => c.textContent.startsWith("Журнал"))
    ?.querySelector("pre").textContent ?? "";
const dialog = () => document.querySelector('[role="dialog"][aria-label="Редактор файла"]');
const dialogButton = (name) => byText('[role="dialog"] button', name);
// Only the lines on screen: the editor draws its first lines before its box is shown.
const editorLines = () => [...(dialog()?.querySelectorAll(".view-lines .view-line") ?? [])]
    .filter((line) => line.getClientRects().length > 0)
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((line) => line.textContent.replace(/\u00a0/g, " "));
const openInEditor = async (path) => {
  await until("the tree row of " + path, () => fileRow(path));
  fileRow(path).click();
  await until("the dialog on " + path, () => dialog()?.textContent.includes(path) &&
      (dialog().querySelector(".view-lines .view-line") || dialog().textContent.includes("forbidden")));
};
)JS";

// Builds the script in this order: SERVICE, the shared page_helpers.js, kPageHelpers, then body.
// kPageHelpers uses signInAs, byText and until without defining them, so they must come earlier in
// the script.
std::string page_script(const FakeService& service, const std::string& body) {
  return page_helpers::user_script(service.url(), kPageHelpers + body);
}

// The chooser opens in the current folder, where a typed folder can be chosen.
std::vector<std::string> chooser_settings(const harness::TempHome& home) {
  // Writes a GSettings keyfile under HOME. The returned variable must be in the probe's
  // environment for GTK to read that keyfile instead of another backend.
  const fs::path folder = home.home() / ".config" / "glib-2.0" / "settings";
  fs::create_directories(folder);
  std::ofstream(folder / "keyfile") << "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n";
  return {"GSETTINGS_BACKEND=keyfile"};
}

// Polls for up to about 1 s, in 100 ms steps, for no window with the title to remain.
bool gone(harness::Display& display, const std::string& title) {
  for (int i = 0; i < 10; ++i) {
    if (windows_titled(display, title).empty()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Types the folder into the folder chooser's location field and accepts it.
void pick_folder(harness::Display& display, const fs::path& folder) {
  // Ignores every X error, so a query on a chooser that closes meanwhile does not end the test
  // process through Xlib's default handler. ASSERT and FAIL in this void helper only return from
  // it; the calling test then goes on and fails later.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const std::optional<Window> chooser = display.wait_for_window("Select Folder", 45s);
  ASSERT_TRUE(chooser) << "no folder chooser";
  xdotool({"windowfocus", "--sync", std::to_string(*chooser)});
  // ctrl+l opens the chooser's location field. The trailing "/" makes the typed text a folder
  // path.
  xdotool({"key", "--clearmodifiers", "ctrl+l"});
  xdotool({"type", "--delay", "15", folder.string() + "/"});
  // The field's completion may need a moment, so acceptance is retried.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Delete"});
    xdotool({"key", "Return"});
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "alt+o"});
    if (gone(display, "Select Folder")) return;
  }
  FAIL() << "the chooser did not accept " << folder;
}

// The viewable window whose UTF-8 title (_NET_WM_NAME, where GTK puts titles beyond Latin-1) is the one given.
std::optional<Window> window_named(harness::Display& display, const std::string& title) {
  ::Display* x = display.get();
  // Walks the whole window tree depth-first from the root and returns the first match. A window
  // matches only if its _NET_WM_NAME equals the title and it is viewable, so an unmapped chooser
  // counts as gone. std::function is needed because the lambda calls itself.
  const Atom name_atom = XInternAtom(x, "_NET_WM_NAME", False);
  const Atom utf8_atom = XInternAtom(x, "UTF8_STRING", False);
  std::function<std::optional<Window>(Window)> walk = [&](Window window) -> std::optional<Window> {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(x, window, name_atom, 0, 1024, False, utf8_atom, &type, &format, &count, &after, &value) ==
            Success &&
        value) {
      // count is the number of 8-bit items read, so the title is compared over exactly those
      // bytes, with no trailing NUL assumed.
      const bool match = title == std::string(reinterpret_cast<char*>(value), count);
      XFree(value);
      XWindowAttributes attributes{};
      if (match && XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable) return window;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    // A failed XQueryTree, for a window that went away during the walk, ends only this branch of
    // the walk.
    if (!XQueryTree(x, window, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) found = walk(children[i]);
    if (children) XFree(children);
    return found;
  };
  return walk(DefaultRootWindow(x));
}

// Accepts the save chooser as it was proposed: its folder and its file name.
void accept_save(harness::Display& display, const std::string& title) {
  std::optional<Window> chooser;
  // Waits up to 45 s for the save chooser. Its title is searched through _NET_WM_NAME because it
  // is not Latin-1.
  for (int i = 0; i < 450 && !chooser; ++i) {
    chooser = window_named(display, title);
    if (!chooser) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(chooser) << "no save chooser titled " << title;
  // Each attempt focuses the chooser, presses Return to accept the proposed folder and name, and
  // then waits up to 1 s for the window to disappear.
  for (int attempt = 0; attempt < 20; ++attempt) {
    xdotool({"windowfocus", "--sync", std::to_string(*chooser)});
    xdotool({"key", "Return"});
    for (int i = 0; i < 10; ++i) {
      if (!window_named(display, title)) return;
      std::this_thread::sleep_for(100ms);
    }
  }
  FAIL() << "the save chooser stayed open";
}

// Returns true as soon as the path exists, even if it is still empty. It polls every 100 ms until
// the deadline.
bool wait_for_file(const fs::path& path, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A click at a point of the page (its coordinates as the page gave them), then key presses.
void click_and_type(harness::Display& display, const std::string& point, const std::string& text) {
  const std::optional<Window> app = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(app);
  std::istringstream coordinates(point);
  int x = 0;
  int y = 0;
  // point must be "x y" in whole numbers, for example "312 148", and the two numbers become the
  // click position.
  ASSERT_TRUE(coordinates >> x >> y) << point;
  const std::string id = std::to_string(*app);
  xdotool({"windowfocus", "--sync", id});
  // The coordinates are taken relative to the app window's origin.
  xdotool({"mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y)});
  xdotool({"click", "1"});
  // ctrl+Home puts the caret at the very start of the text, so the typed text goes in front of the
  // first line. This holds even when the click lands a little off.
  xdotool({"key", "ctrl+Home"});
  xdotool({"type", "--delay", "40", text});
}

TEST(ToolsRealHost, APickedFolderShowsItsTreeAFileFromItIsEditedAndTheCsvLandsInIt) {
  harness::TempHome home;
  harness::Display display;
  FakeService service(home);
  ASSERT_FALSE(service.url().empty());
  // Outside HOME: only the pick opens it, the folder and its direct entries.
  const fs::path work = home.home().parent_path() / "work";
  write_bytes(work / "notes.txt", "first line\n");
  write_bytes(work / "Б-отчёт.md", "# отчёт\n");
  write_bytes(work / "src" / "main.py", "print()\n");
  fs::create_directories(work / "src" / "pkg");
  fs::create_directories(work / "a-empty");

  // WORK is put in front of the helpers, so the body can build its expected paths. Each host step
  // below must happen in the order the page asks for it: pick, then type, then save.
  const std::string script = "const WORK = " + nlohmann::json(work.string()).dump() + ";\n" + page_script(service, R"JS(
    await signIn();
    showTab("Локальный агент");
    (await until("the folder button", () => byText("button", "Выбрать папку"))).click();
    const out = {};
    await until("the tree of the picked folder", () => fileRow(WORK + "/notes.txt"));
    out.rows = treeRows();
    out.log = logText();

    await openInEditor(WORK + "/notes.txt");
    await until("the editor's layout", () => editorLines()[0] === "first line");
    // Where the test clicks before it types: the start of the first line.
    const line = dialog().querySelector(".view-lines .view-line").getBoundingClientRect();
    await signal("type", `${Math.round(line.left + 2)} ${Math.round(line.top + line.height / 2)}`);
    await until("the typed text", () => editorLines()[0] === "typed: ok first line");
    dialogButton("Сохранить").click();
    await until("the dialog to close after the save", () => !dialog());

    // Deeper than the pick reaches: the host's refusal, nothing to save.
    await openInEditor(WORK + "/src/main.py");
    out.deeper = dialog().innerText;
    out.deeperSaveDisabled = dialogButton("Сохранить").disabled;
    dialogButton("Закрыть").click();

    byText("button", "Новая таблица (CSV → Excel)").click();
    await until("the CSV log line", () => logText().includes("Создан файл: "));
    out.log = logText();
    return out;
  )JS");
  // The probe runs in the background, while this thread drives the native chooser, the typing and
  // the save chooser.
  RunningProbe probe(home, script, false, chooser_settings(home));

  pick_folder(display, work);
  // The page's signal("type", …) shows up as HOME/signal-type, holding the point to click.
  ASSERT_TRUE(wait_for_file(home.home() / "signal-type", 45s)) << probe.child().output_so_far();
  click_and_type(display, read_bytes(home.home() / "signal-type"), "typed: ok ");
  accept_save(display, "Таблица для Excel (CSV)");

  const std::optional<nlohmann::json> answer = probe.answer(45s);
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  const std::string w = work.string();
  // Each level of depth adds 12 px of padding, starting from 8 px: work is 8, src/ is 20, pkg/ is
  // 32. Folders come before files at each level. Only file rows carry a path title.
  EXPECT_EQ((*answer)["rows"], nlohmann::json::parse(R"([
    ["8px", "work", null],
    ["20px", "a-empty/", null],
    ["20px", "src/", null],
    ["32px", "pkg/", null],
    ["32px", "main.py", ")" + w + R"(/src/main.py"],
    ["20px", "notes.txt", ")" + w + R"(/notes.txt"],
    ["20px", "Б-отчёт.md", ")" + w + R"(/Б-отчёт.md"]
  ])"));
  EXPECT_NE((*answer)["log"].get<std::string>().find("Папка: " + w + "\n"), std::string::npos);
  // The typed text must be at the start of the first line, and the rest of the file must be
  // unchanged.
  EXPECT_EQ(read_bytes(work / "notes.txt"), "typed: ok first line\n");
  // main.py sits two levels down, beyond what the pick opened. The dialog must show the refusal
  // for that path, with saving disabled.
  EXPECT_NE((*answer)["deeper"].get<std::string>().find("forbidden path: " + w + "/src/main.py"), std::string::npos);
  EXPECT_EQ((*answer)["deeperSaveDisabled"], true);
  // The proposal was the working folder and report.csv, joined with "/".
  EXPECT_NE((*answer)["log"].get<std::string>().find("Создан файл: " + w + "/report.csv\n"), std::string::npos);
  // The CSV is written with a UTF-8 byte-order mark, semicolons between cells and LF line ends.
  EXPECT_EQ(read_bytes(work / "report.csv"),
            "\xEF\xBB\xBF"
            "Column1;Column2\nExample;MORVANE\n123;456\n");
}

TEST(ToolsRealHost, RefusalsReachTheTerminalAndTheLogAndTheBundledEditorKeepsTheFilesBytes) {
  harness::TempHome home;
  FakeService service(home);
  ASSERT_FALSE(service.url().empty());
  // This folder is inside HOME and is reached through the stored working folder, not through a
  // pick.
  const fs::path project = home.home() / "proj";
  const std::string bom_text = std::string("\xEF\xBB\xBF") + "const marked = true;\n";
  const std::string latin1 = "caf\xE9 = 1\n";
  write_bytes(project / "bom.ts", bom_text);
  write_bytes(project / "latin1.txt", latin1);

  // The whole run is page-side, with no X input. A null answer is taken as no answer at all.
  const nlohmann::json answer = probe_json(home, page_script(service, R"JS(
    await signIn();
    // The panel reads the stored folder when it is shown.
    localStorage.setItem("mrv_pc_workdir", HOME + "/proj");
    const workers = [];
    const PageWorker = window.Worker;
    window.Worker = function (url, options) {
      const worker = new PageWorker(url, options);
      const record = { url: new URL(String(url), location.href).href, answered: false, error: null };
      workers.push(record);
      worker.addEventListener("message", () => { record.answered = true; });
      worker.addEventListener("error", (event) => { record.error = event.message || "error"; });
      return worker;
    };
    window.Worker.prototype = PageWorker.prototype;
    showTab("Локальный агент");
    const out = {};

    const field = await until("the terminal", () => document.querySelector(".mrv-terminal-out + div input"));
    fill(field, "  Get-Location ");
    byText("button", "Выполнить").click();
    await until("the terminal's answer", () => document.querySelectorAll(".mrv-terminal-out > div").length === 3);
    out.terminal = [...document.querySelectorAll(".mrv-terminal-out > div")].map((line) => line.textContent);

    (await until("an enabled folder button", () => !byText("button", "Открыть по умолчанию").disabled &&
        byText("button", "Открыть по умолчанию"))).click();
    await until("the refusal in the log", () => logText().includes("openPath: "));
    out.log = logText();

    // Saved unchanged, a file with a byte-order mark keeps it; the editor colours it as TypeScript.
    await openInEditor(HOME + "/proj/bom.ts");
    // The first layout may be narrow, with the line wrapped; it widens to the dialog.
    await until("the editor's layout", () => editorLines()[0] === "const marked = true;");
    out.bomLines = editorLines();
    await until("token colours", () => new Set([...dialog().querySelectorAll(".view-lines span span")]
        .map((span) => span.className)).size >= 3);
    await until("an answer of the editor's worker", () => workers.some((w) => w.answered));
    out.workers = [...workers];
    dialogButton("Сохранить").click();
    await until("the dialog to close", () => !dialog());

    // A file that is not UTF-8 is shown but not saved.
    await openInEditor(HOME + "/proj/latin1.txt");
    await until("the editor's layout", () => editorLines()[0]?.endsWith(" = 1"));
    out.latin1Lines = editorLines();
    dialogButton("Сохранить").click();
    await until("the refusal to save", () => dialog().textContent.includes("UTF-8"));
    out.latin1Dialog = dialog().innerText;
    return out;
  )JS"));
  ASSERT_FALSE(answer.is_null());

  // The spaces around the command are trimmed in the echoed line. The third line is the refusal,
  // since shell commands run only in the Windows build.
  EXPECT_EQ(answer["terminal"], nlohmann::json::parse(R"([
    "PowerShell / CMD / SSH выполняются на этом ПК (Windows). Клик по пути в выводе — открыть редактор.",
    "$ powershell> Get-Location",
    "Shell-команды доступны только в Windows-сборке .exe."
  ])"));
  // The refused open reaches the log with the host's ACL message.
  EXPECT_NE(answer["log"].get<std::string>().find("openPath: Command plugin:opener|open_path not allowed by ACL\n"),
            std::string::npos)
      << answer["log"];

  // The trailing line end gives a second, empty line. The byte-order mark is not shown as text,
  // yet it is still on disk after the save.
  EXPECT_EQ(answer["bomLines"], nlohmann::json::array({"const marked = true;", ""}));
  EXPECT_EQ(read_bytes(project / "bom.ts"), bom_text);
  // The editor's worker runs from the app's own files and answers.
  ASSERT_FALSE(answer["workers"].empty());
  for (const nlohmann::json& worker : answer["workers"]) {
    EXPECT_EQ(worker["url"].get<std::string>().rfind("morvane://localhost/assets/", 0), 0u) << worker;
    EXPECT_EQ(worker["error"], nullptr) << worker;
  }

  // The byte that is not valid UTF-8 is shown as U+FFFD, encoded as EF BF BD. Since saving is
  // refused, the file's bytes on disk stay as they were.
  EXPECT_EQ(answer["latin1Lines"], nlohmann::json::array({"caf\xEF\xBF\xBD = 1", ""}));
  EXPECT_NE(answer["latin1Dialog"].get<std::string>().find(
                "Файл не в кодировке UTF-8: сохранение отключено, чтобы не испортить его содержимое."),
            std::string::npos);
  EXPECT_EQ(read_bytes(project / "latin1.txt"), latin1);
}

TEST(ToolsRealHost, TheEditorWritesBackOnlyWhatWasTypedAndEveryOtherLineEndAsItWas) {
  harness::TempHome home;
  harness::Display display;
  FakeService service(home);
  ASSERT_FALSE(service.url().empty());
  const fs::path project = home.home() / "proj";
  // Mixed line ends, a line break inside a quoted cell, a lone CR, no final line end.
  const std::string mixed = "id;note\r\n1;\"two\nlines\"\r\n2;lone\rcr\n3;end";
  // This file is only opened and saved without change. It must come back byte for byte, with its
  // byte-order mark and all three kinds of line end.
  const std::string untouched =
      "\xEF\xBB\xBF"
      "a\r\nb\rc\n";
  write_bytes(project / "mixed.csv", mixed);
  write_bytes(project / "untouched.txt", untouched);

  const std::string script = page_script(service, R"JS(
    await signIn();
    localStorage.setItem("mrv_pc_workdir", HOME + "/proj");
    showTab("Локальный агент");
    await openInEditor(HOME + "/proj/untouched.txt");
    await until("the editor's layout", () => editorLines()[0] === "a");
    dialogButton("Сохранить").click();
    await until("the dialog to close", () => !dialog());

    await openInEditor(HOME + "/proj/mixed.csv");
    await until("the editor's layout", () => editorLines()[0] === "id;note");
    const line = dialog().querySelector(".view-lines .view-line").getBoundingClientRect();
    await signal("type", `${Math.round(line.left + 2)} ${Math.round(line.top + line.height / 2)}`);
    await until("the typed text", () => editorLines()[0] === "X;id;note");
    dialogButton("Сохранить").click();
    await until("the dialog to close after the save", () => !dialog());
    return { lines: true };
  )JS");
  // The probe runs in the background so this thread can click and type when the page signals.
  RunningProbe probe(home, script);
  // Waits up to 90 s for the page to ask for typing. Without the signal, an early answer or the
  // probe's output is printed to show where the page stopped.
  if (!wait_for_file(home.home() / "signal-type", 90s)) {
    const std::optional<nlohmann::json> early = probe.answer(20s);
    FAIL() << "no signal: " << (early ? early->dump() : probe.child().output_so_far());
  }
  click_and_type(display, read_bytes(home.home() / "signal-type"), "X;");

  const std::optional<nlohmann::json> answer = probe.answer(60s);
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ(read_bytes(project / "untouched.txt"), untouched);
  // Only "X;" may be added. Every CRLF, CR, inner LF and the missing final line end must be
  // written back as they were.
  EXPECT_EQ(read_bytes(project / "mixed.csv"), "X;" + mixed);
}

}  // namespace
