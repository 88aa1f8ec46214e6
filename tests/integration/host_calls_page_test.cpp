// The page scripts the host installs: the bridge, the alert, confirm and
// notification replacements.

#include <gtest/gtest.h>

#include "host_calls_support.h"

namespace {

using namespace host_calls;

// Checks what the bridge script leaves in the app's top page and what it keeps out of a frame. It
// then exercises the callback registry, concurrent invokes and the confirm and prompt
// replacements.
TEST(HostCallsPage, InstallsTheBridgeInTheAppsTopFrameOnly) {
  harness::TempHome home;
  const nlohmann::json answer = probe_json(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    const out = {};
    out.isHost = window.isHost;
    window.isHost = false;
    out.isHostAfter = window.isHost;
    I.invoke = null;
    out.invokeAfter = typeof I.invoke;
    out.members = Object.keys(I).sort();
    out.metadata = I.metadata;
    out.installer = "__HOST_INSTALL_TRANSPORT__" in window;
    const frame = document.createElement("iframe");
    // A page of the app's own origin, in a frame: it is not loaded, and the
    // frame gets no bridge.
    frame.src = "morvane://localhost/index.html?frame";
    await new Promise((resolve) => {
      frame.onload = resolve;
      setTimeout(resolve, 1000);
      document.body.appendChild(frame);
    });
    out.frame = { isHost: typeof frame.contentWindow.isHost, bridge: typeof frame.contentWindow.__HOST_INTERNALS__,
                  page: frame.contentWindow.location.href };

    let ran = [];
    const id = I.transformCallback((value) => ran.push(value), true);
    I.runCallback(id, "once");
    I.runCallback(id, "twice");
    const kept = I.transformCallback((value) => ran.push(value));
    I.runCallback(kept, "a");
    I.runCallback(kept, "b");
    I.unregisterCallback(kept);
    I.runCallback(kept, "c");
    out.callbacks = ran;

    const calls = await Promise.all([1, 2, 3, 4, 5].map((n) =>
        I.invoke("plugin:path|join", { paths: ["/d" + n, new Map([["x", 1]]).size ? "f" : "g"] })));
    out.concurrent = calls;
    out.confirm = window.confirm("Удалить?");
    out.prompt = typeof window.prompt;
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["isHost"], true);
  // Assigning false to isHost is ignored without an error, and so is replacing invoke with null.
  EXPECT_EQ(answer["isHostAfter"], true);
  EXPECT_EQ(answer["invokeAfter"], "function");
  // The script sorts the keys, so this checks the exact set of names the bridge exposes and
  // nothing more.
  EXPECT_EQ(answer["members"],
            nlohmann::json::parse(R"(["invoke","metadata","runCallback","transformCallback","unregisterCallback"])"));
  EXPECT_EQ(answer["metadata"], nlohmann::json::parse(R"({"currentWindow":{"label":"main"},
                                                          "currentWebview":{"label":"main"}})"));
  // The installer global is gone by the time page scripts run.
  EXPECT_EQ(answer["installer"], false);
  // The frame of the app's own origin stays on about:blank, with neither the flag nor the bridge.
  EXPECT_EQ(answer["frame"],
            nlohmann::json::parse(R"({"isHost":"undefined","bridge":"undefined","page":"about:blank"})"));
  // A callback registered with true runs once, so twice is dropped; the other runs until it is
  // unregistered, so c is dropped.
  EXPECT_EQ(answer["callbacks"], nlohmann::json::parse(R"(["once","a","b"])"));
  // Promise.all keeps the order of the calls, so each of the five simultaneous invokes must get
  // its own joined path back.
  EXPECT_EQ(answer["concurrent"], nlohmann::json::parse(R"(["/d1/f","/d2/f","/d3/f","/d4/f","/d5/f"])"));
  // The confirm replacement returns false directly rather than a promise.
  EXPECT_EQ(answer["confirm"], false);
  // prompt is left a function; the last test shows what it opens.
  EXPECT_EQ(answer["prompt"], "function");
}

// The host asks for notification permission when the page loads, so the script waits up to 100
// times 20 ms for it to leave default. After that, assigning the property throws and
// requestPermission resolves granted.
TEST(HostCallsPage, NotificationPermissionIsReadOnlyAndAskedAtLoad) {
  harness::TempHome home;
  const nlohmann::json answer = probe_json(home, R"JS(
    const out = {};
    for (let i = 0; i < 100 && Notification.permission === "default"; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    out.atLoad = Notification.permission;
    try { Notification.permission = "denied"; out.set = "no error"; } catch (error) { out.set = error.message; }
    out.after = Notification.permission;
    out.requested = await Notification.requestPermission();
    const shown = new Notification("Заголовок", { body: "Текст" });
    out.title = shown.title;
    return out;
  )JS");
  ASSERT_FALSE(answer.is_null());
  EXPECT_EQ(answer["atLoad"], "granted");
  EXPECT_EQ(answer["set"], "Readonly property");
  EXPECT_EQ(answer["after"], "granted");
  EXPECT_EQ(answer["requested"], "granted");
  EXPECT_EQ(answer["title"], "Заголовок");
}

// The script answers right after calling alert, so an answer at all shows that alert did not
// block. The box must then appear as a second viewable window with the app's title, transient for
// the main one.
TEST(HostCallsPage, AlertReturnsAtOnceAndShowsANativeBox) {
  harness::TempHome home;
  harness::Display display;
  RunningProbe probe(home, R"JS(
    alert("Готово");
    return { returned: true };
  )JS",
                     true);
  const std::optional<nlohmann::json> answer = probe.answer(std::chrono::seconds(60));
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ((*answer)["returned"], true);

  std::vector<Window> windows;
  // Polls up to 200 times, 100 ms apart (about 20 seconds), for both windows.
  for (int i = 0; i < 200 && windows.size() < 2; ++i) {
    windows = windows_titled(display, "MORVANE");
    if (windows.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(windows.size(), 2u) << "the message box did not appear";
  // The box is parented to the main window.
  Window parent_of_first = 0;
  Window parent_of_second = 0;
  XGetTransientForHint(display.get(), windows[0], &parent_of_first);
  XGetTransientForHint(display.get(), windows[1], &parent_of_second);
  // The tree walk's order is not fixed, so either window may be the box.
  EXPECT_TRUE(parent_of_first == windows[1] || parent_of_second == windows[0]);
}

// Fifty alerts and a final message call must queue: only one box is viewable at a time, and
// confirming it brings a different one. The X error handler returns 0 for every error and stays
// installed for the rest of the process.
TEST(HostCallsPage, ManyAlertsShowOneBoxAtATime) {
  harness::TempHome home;
  harness::Display display;
  // Boxes close while the tree is walked: a window gone meanwhile is no error.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  RunningProbe probe(home, R"JS(
    for (let i = 0; i < 50; i += 1) alert("Сообщение " + i);
    // Calls are handled in order: once this one is answered, every alert was.
    await window.__HOST_INTERNALS__.invoke("plugin:dialog|message", { message: "последнее" });
    return { returned: true };
  )JS",
                     true);
  ASSERT_TRUE(probe.answer(std::chrono::seconds(60))) << probe.child().output_so_far();
  // Boxes are the windows titled like the app that are transient for another window; the main
  // window has no such parent.
  const auto boxes = [&] {
    std::vector<Window> found;
    for (Window window : windows_titled(display, "MORVANE")) {
      Window parent = 0;
      if (XGetTransientForHint(display.get(), window, &parent) && parent != 0) found.push_back(window);
    }
    return found;
  };
  std::vector<Window> shown;
  for (int i = 0; i < 200 && shown.empty(); ++i) {
    shown = boxes();
    if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Every alert was handled before the answer; once the host has answered a
  // ping (through any window of its own), any box it showed for them is on the server.
  ASSERT_FALSE(shown.empty());
  ASSERT_TRUE(display.ping(shown[0], std::chrono::seconds(30)));
  shown = boxes();
  // Exactly one box is up, though every call has already been handled.
  ASSERT_EQ(shown.size(), 1u);

  // Closing it brings the next one.
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(shown[0]), "key", "Return"}), 0);
  std::vector<Window> next;
  // The Return above was sent after --sync saw the focus arrive. This waits up to 20 seconds for a
  // single box that is not the one just closed.
  for (int i = 0; i < 200; ++i) {
    next = boxes();
    if (next.size() == 1 && next[0] != shown[0]) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0], shown[0]);
}

// Calls prompt from a timer so the probe can answer first, then confirms the dialog with Return.
// The test reads back what the page wrote through the fs plugin, which must be the default text as
// a JSON string.
TEST(HostCallsPage, APromptIsTheAppsOwnDialog) {
  harness::TempHome home;
  harness::Display display;
  RunningProbe probe(home, R"JS(
    const I = window.__HOST_INTERNALS__;
    setTimeout(() => {
      const answer = prompt("Тема письма", "Привет");
      I.invoke("plugin:fs|write_text_file", new TextEncoder().encode(JSON.stringify(answer)),
               { headers: { path: encodeURIComponent(HOME + "/prompt.json"), options: "{}" } });
    }, 0);
    return { returned: true };
  )JS",
                     true);
  ASSERT_TRUE(probe.answer(std::chrono::seconds(60))) << probe.child().output_so_far();

  std::vector<Window> windows;
  for (int i = 0; i < 200 && windows.size() < 2; ++i) {
    windows = windows_titled(display, "MORVANE");
    if (windows.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(windows.size(), 2u) << "no prompt titled MORVANE";
  // The main window is the prompt's parent: another window titled alike may be
  // one the toolkit is still making or has just dropped.
  Window main_window = 0;
  Window prompt = 0;
  // The candidate that is transient for another window is the prompt, and its parent is taken as
  // the main window.
  for (Window candidate : windows) {
    Window parent = 0;
    if (XGetTransientForHint(display.get(), candidate, &parent) && parent != 0) {
      prompt = candidate;
      main_window = parent;
    }
  }
  ASSERT_NE(prompt, 0u);
  ASSERT_NE(main_window, 0u);

  // Enter takes the text as it stands.
  EXPECT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(prompt), "key", "Return"}), 0);
  const fs::path written = home.home() / "prompt.json";
  // Waits up to 200 times 50 ms (about 10 seconds) for the page to write its answer.
  for (int i = 0; i < 200 && !fs::exists(written); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(written);
  // JSON.stringify wraps the default text in quotes, so the file holds it quoted.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "\"Привет\"");
  display.request_close(main_window);
}

}  // namespace
