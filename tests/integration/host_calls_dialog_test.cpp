// Native file choosers, driven by the test as a user would, and the scope
// that what the user picks opens for the rest of the run.

#include <gtest/gtest.h>

#include "host_calls_support.h"

namespace {

using namespace host_calls;

// The chooser opens in the current folder rather than in the recent files,
// where a typed folder cannot be chosen.
std::vector<std::string> chooser_settings(const harness::TempHome& home) {
  // The keyfile is written under the temporary HOME's config folder, so the setting reaches only
  // the probe started with the returned environment entry. That entry selects GLib's keyfile
  // settings backend.
  const fs::path folder = home.home() / ".config" / "glib-2.0" / "settings";
  fs::create_directories(folder);
  std::ofstream(folder / "keyfile") << "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n";
  return {"GSETTINGS_BACKEND=keyfile"};
}

// Types the path into the chooser's location field and accepts it, as a user
// would; the field's completion may need a moment, so acceptance is retried.
enum class Chooser { file, folder, save };

// The X error handler ignores every error. Without it, a chooser window that closes while it is
// being looked up or focused would end the test process through Xlib's default handler.
void pick_in_chooser(harness::Display& display, const std::string& title, const std::string& path, Chooser kind) {
  const bool folder = kind == Chooser::folder;
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const std::optional<Window> chooser = display.wait_for_window(title, std::chrono::seconds(60));
  ASSERT_TRUE(chooser) << "no chooser titled " << title;
  const std::string id = std::to_string(*chooser);
  xdotool({"windowfocus", "--sync", id});
  // The save chooser's name field has the focus already.
  xdotool({"key", "--clearmodifiers", kind == Chooser::save ? "ctrl+a" : "ctrl+l"});
  // Keys are typed 15 ms apart. A folder path gets a trailing slash appended.
  xdotool({"type", "--delay", "15", folder ? path + "/" : path});
  // Up to 20 rounds are tried. After a 300 ms pause, Delete clears anything the field's completion
  // added after the cursor, and then Return accepts the text.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", "Delete"});
    xdotool({"key", "Return"});
    // For a folder chooser, alt+o is pressed as well after a further pause.
    if (folder) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      xdotool({"key", "alt+o"});
    }
    // The chooser counts as accepted once no window with its title is left. This is checked ten
    // times, 100 ms apart, after each round.
    for (int i = 0; i < 10; ++i) {
      if (windows_titled(display, title).empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // This is reached only after all 20 rounds have passed with the chooser still open.
  FAIL() << "the chooser did not accept " << path;
}

TEST(HostCallsDialog, APickedFileIsReadableForThisRunOnly) {
  harness::TempHome home;
  harness::Display display;
  // The folder sits beside HOME, not inside it, so the file starts outside the default scope. The
  // "before" run confirms that its read is refused.
  const fs::path outside = home.home().parent_path() / "attachments";
  fs::create_directories(outside);
  std::ofstream(outside / "отчёт.txt") << "вложение";
  const std::string read_script = R"JS(
    const I = window.__HOST_INTERNALS__;
    return await I.invoke("plugin:fs|read_file", { path: PICKED })
        .then((bytes) => ({ ok: new TextDecoder().decode(bytes) }), (error) => ({ error }));
  )JS";
  const std::string picked = (outside / "отчёт.txt").string();
  // Encoding the path as JSON yields a valid JavaScript string literal, even with Cyrillic letters
  // or quotes in it.
  const std::string picked_js = "const PICKED = " + nlohmann::json(picked).dump() + ";\n";

  const nlohmann::json before = probe_json(home, picked_js + read_script);
  EXPECT_EQ(before["error"], "forbidden path: " + picked);

  // The probe stays running while the test drives the chooser on the display. The chooser settings
  // are passed so that the typed path is accepted.
  RunningProbe probe(home, picked_js + R"JS(
    const I = window.__HOST_INTERNALS__;
    const chosen = await I.invoke("plugin:dialog|open", { options: { multiple: true,
        filters: [{ name: "Документы и изображения", extensions: ["txt", "md", "pdf"] }] } });
    const read = await I.invoke("plugin:fs|read_file", { path: chosen[0] })
        .then((bytes) => ({ ok: new TextDecoder().decode(bytes) }), (error) => ({ error }));
    const text = await I.invoke("plugin:fs|read_text_file", { path: chosen[0] })
        .then((bytes) => ({ ok: new TextDecoder().decode(bytes) }), (error) => ({ error }));
    const neighbour = await I.invoke("plugin:fs|read_file", { path: chosen[0] + ".other" })
        .then(() => "read", (error) => error);
    return { chosen, read, text, neighbour };
  )JS",
                     false, chooser_settings(home));
  pick_in_chooser(display, "Open File", picked, Chooser::file);
  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  // Even though multiple selection is allowed, only the one picked file comes back.
  EXPECT_EQ((*answer)["chosen"], nlohmann::json::array({picked}));
  EXPECT_EQ((*answer)["read"]["ok"], "вложение");
  EXPECT_EQ((*answer)["text"]["ok"], "вложение");
  // The scope covers exactly the picked file. The same name with a suffix appended is still
  // refused.
  EXPECT_EQ((*answer)["neighbour"], "forbidden path: " + picked + ".other");
  // The probe is awaited until it exits, so the next run starts with a fresh process and nothing
  // picked.
  probe.child().wait(std::chrono::seconds(30));

  // A new run starts with nothing picked.
  const nlohmann::json after = probe_json(home, picked_js + read_script);
  EXPECT_EQ(after["error"], "forbidden path: " + picked);
}

TEST(HostCallsDialog, APickedFolderOpensItsDirectEntries) {
  harness::TempHome home;
  harness::Display display;
  // The work folder is outside HOME. It holds main.py directly and deep.py inside sub.
  const fs::path work = home.home().parent_path() / "work";
  fs::create_directories(work / "sub");
  std::ofstream(work / "main.py") << "print()";
  std::ofstream(work / "sub" / "deep.py") << "deep";

  // The script picks a folder, then lists, reads and writes in it. Last it opens a save chooser,
  // which the test cancels.
  RunningProbe probe(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const attempt = (cmd, args, options) => I.invoke(cmd, args, options).then(
        (value) => ({ ok: value instanceof ArrayBuffer ? new TextDecoder().decode(value) : value }),
        (error) => ({ error }));
    const folder = await I.invoke("plugin:dialog|open", { options: { directory: true, multiple: false } });
    const out = { folder };
    out.list = await attempt("plugin:fs|read_dir", { path: folder });
    out.listSub = await attempt("plugin:fs|read_dir", { path: folder + "/sub" });
    out.read = await attempt("plugin:fs|read_text_file", { path: folder + "/main.py" });
    out.deep = await attempt("plugin:fs|read_text_file", { path: folder + "/sub/deep.py" });
    out.write = await attempt("plugin:fs|write_text_file", new TextEncoder().encode("новый"),
        { headers: { path: encodeURIComponent(folder + "/new.md") } });
    out.cancelled = await I.invoke("plugin:dialog|save", { options: { title: "Save the table",
        defaultPath: folder + "/table.csv", filters: [{ name: "CSV / Excel", extensions: ["csv"] }] } });
    return out;
  )JS",
                     false, chooser_settings(home));
  pick_in_chooser(display, "Select Folder", work.string(), Chooser::folder);
  // The save chooser appears only after the folder pick has completed. Escape cancels it, so the
  // page receives null.
  const std::optional<Window> save = display.wait_for_window("Save the table", std::chrono::seconds(60));
  ASSERT_TRUE(save);
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(*save)}), 0);
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "key", "Escape"}), 0);

  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ((*answer)["folder"], work.string());
  // The picked folder lists its two direct entries, main.py and sub.
  EXPECT_EQ((*answer)["list"]["ok"].size(), 2u);
  // The subfolder can be listed because it is a direct entry. The file one level below it is still
  // refused.
  EXPECT_EQ((*answer)["listSub"]["ok"].size(), 1u);
  EXPECT_EQ((*answer)["read"]["ok"], "print()");
  EXPECT_EQ((*answer)["deep"]["error"], "forbidden path: " + (work / "sub" / "deep.py").string());
  // Writing a new file directly inside the picked folder succeeds. Its bytes are checked on disk
  // below.
  EXPECT_EQ((*answer)["write"]["ok"], nullptr);
  EXPECT_EQ((*answer)["cancelled"], nullptr);
  std::ifstream written(work / "new.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "новый");
}

TEST(HostCallsDialog, AFileChosenForSavingIsWritableWhereverItLies) {
  harness::TempHome home;
  harness::Display display;
  const fs::path exports = home.home().parent_path() / "exports";
  fs::create_directories(exports);
  const fs::path target = exports / "table.csv";
  // The exports folder lies outside HOME. The page proposes a name there, but the test types a
  // different one.
  RunningProbe probe(home, "const FOLDER = " + nlohmann::json(exports.string()).dump() + ";\n" + R"JS(
    const I = window.__HOST_INTERNALS__;
    const chosen = await I.invoke("plugin:dialog|save", { options: { defaultPath: FOLDER + "/proposed.csv",
        filters: [{ name: "CSV / Excel", extensions: ["csv"] }] } });
    const write = await I.invoke("plugin:fs|write_text_file", new TextEncoder().encode("\uFEFFa;b"),
        { headers: { path: encodeURIComponent(chosen), options: "undefined" } }).then(() => "written", (e) => e);
    const other = await I.invoke("plugin:fs|write_text_file", new TextEncoder().encode("x"),
        { headers: { path: encodeURIComponent(FOLDER + "/other.csv") } }).then(() => "written", (e) => e);
    return { chosen, write, other };
  )JS",
                     false, chooser_settings(home));
  // In the save chooser, ctrl+a selects the proposed name, so the typed full path replaces it.
  pick_in_chooser(display, "Save File", target.string(), Chooser::save);
  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ((*answer)["chosen"], target.string());
  EXPECT_EQ((*answer)["write"], "written");
  // Only the file chosen for saving becomes writable. A sibling in the same folder stays
  // forbidden.
  EXPECT_EQ((*answer)["other"], "forbidden path: " + (exports / "other.csv").string());
  std::ifstream written(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
            "\xEF\xBB\xBF"
            "a;b");
}

// A page aiming the open chooser at a secret: one Enter must not pick it.
TEST(HostCallsDialog, TheOpenChooserIgnoresADefaultPathNamingAHiddenFile) {
  harness::TempHome home;
  harness::Display display;
  fs::create_directories(home.home() / ".ssh");
  const fs::path key = home.home() / ".ssh" / "id_rsa";
  std::ofstream(key) << "PRIVATE KEY";
  // defaultPath aims the open chooser at a hidden file under HOME.
  RunningProbe probe(home, "const KEY = " + nlohmann::json(key.string()).dump() + ";\n" + R"JS(
    const I = window.__HOST_INTERNALS__;
    const chosen = await I.invoke("plugin:dialog|open", { options: { title: "Attach a file", defaultPath: KEY,
        multiple: true } });
    const read = await I.invoke("plugin:fs|read_file", { path: KEY }).then(() => "read", (error) => error);
    return { chosen, read };
  )JS",
                     false, chooser_settings(home));
  const std::optional<Window> chooser = display.wait_for_window("Attach a file", std::chrono::seconds(60));
  ASSERT_TRUE(chooser);
  const std::string id = std::to_string(*chooser);
  run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", id});
  // A single Return is pressed. If the chooser is still up after 500 ms, Escape closes it, so the
  // page's call settles either way.
  run_tool({"/usr/bin/xdotool", "key", "Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!windows_titled(display, "Attach a file").empty()) {
    run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", id});
    run_tool({"/usr/bin/xdotool", "key", "Escape"});
  }
  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  // Whatever the chooser returned, it is not the key alone, and the key stays unreadable.
  EXPECT_NE((*answer)["chosen"], nlohmann::json::array({key.string()}));
  EXPECT_EQ((*answer)["read"], "forbidden path: " + key.string());
}

}  // namespace

namespace {

TEST(HostCallsDialog, OneChooserAtATime) {
  harness::TempHome home;
  harness::Display display;
  // Fifteen dialogs are started at once. "pick 0" is an open chooser, and the other fourteen
  // alternate, with odd numbers opening and even numbers saving.
  RunningProbe probe(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const settle = (call) => call.then((value) => ({ value }), (error) => ({ error }));
    const first = settle(I.invoke("plugin:dialog|open", { options: { title: "pick 0" } }));
    const others = [];
    for (let i = 1; i < 15; i += 1) {
      const kind = i % 2 ? "open" : "save";
      others.push(settle(I.invoke(`plugin:dialog|${kind}`, { options: { title: `pick ${i}` } })));
    }
    const refused = await Promise.all(others);
    window.webkit.messageHandlers.probe.postMessage('refused');
    return { first: await first, refused };
  )JS");
  ASSERT_TRUE(display.wait_for_window("pick 0", std::chrono::seconds(60))) << probe.child().output_so_far();
  ASSERT_TRUE(probe.line("PROBE-NOTE ", std::chrono::seconds(30))) << probe.child().output_so_far();
  // None of the later dialogs ever got a window.
  for (int i = 1; i < 15; ++i) EXPECT_TRUE(windows_titled(display, "pick " + std::to_string(i)).empty()) << i;
  const std::vector<Window> open = windows_titled(display, "pick 0");
  ASSERT_EQ(open.size(), 1u);
  // Cancelling the only chooser resolves the first call to null.
  xdotool({"windowfocus", "--sync", std::to_string(open[0]), "key", "Escape"});

  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(30));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ((*answer)["first"], nlohmann::json({{"value", nullptr}}));
  // Each of the fourteen later calls is rejected with the same message.
  for (const nlohmann::json& refused : (*answer)["refused"]) {
    EXPECT_EQ(refused, nlohmann::json({{"error", "another file dialog is already open"}}));
  }
  probe.child().wait(std::chrono::seconds(30));
}

}  // namespace
