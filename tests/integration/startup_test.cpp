/*
 * These tests start the desktop executable with a throwaway home and check it on a real X display.
 * They cover the window's size and size hints, the exit code when the window is closed, what a
 * second start does on the same session bus and on another one, the failure exit without a
 * display, the page served from the embedded assets, the GPU features switched off under CPU
 * painting, the private data folder, and refused navigation. Processes run through harness::Child,
 * whose wait gives the exit status and the captured output. Page-side checks go through
 * harness::run_probe or host_calls::RunningProbe, which run a script in the page and hand back its
 * JSON answer as text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "host_calls_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::Child;
using harness::TempHome;

TEST(Startup, OpensTheMainWindowAndExitsZeroWhenItCloses) {
  TempHome home;
  Child app({MORVANE_DESKTOP_EXE}, home.environment());
  harness::Display display;
  // Waits up to 60 s for a window titled MORVANE. If none appears, the assertion prints whatever
  // the app wrote to stderr within one more second.
  const auto window = display.wait_for_window("MORVANE", 60s);
  ASSERT_TRUE(window.has_value()) << app.wait(1s).err;

  const XWindowAttributes attributes = display.attributes(*window);
  // The first size is 1180 × 820, and the minimum is 900 × 600 through the WM normal hints. The
  // absence of PMaxSize means the window may grow without limit.
  EXPECT_EQ(attributes.width, 1180);
  EXPECT_EQ(attributes.height, 820);
  const auto hints = display.normal_hints(*window);
  ASSERT_TRUE(hints.has_value());
  EXPECT_TRUE(hints->flags & PMinSize);
  EXPECT_EQ(hints->min_width, 900);
  EXPECT_EQ(hints->min_height, 600);
  EXPECT_FALSE(hints->flags & PMaxSize);

  // Closing the only window must end the process by itself, with exit code 0, within 30 s.
  display.request_close(*window);
  const auto status = app.wait(30s);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << status.err;
}

// Whether `upper` is stacked above `lower` among the root window's children.
bool stacked_above(harness::Display& display, Window upper, Window lower) {
  // XQueryTree lists the root's children from bottom to top, so a larger index means higher in the
  // stack. For example, children [lower, x, upper] give upper_at 2 and lower_at 0, so the result
  // is true. If either window is missing the result is false: lower_at stays -1, or upper_at -1 is
  // not greater than lower_at.
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count);
  int upper_at = -1;
  int lower_at = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == upper) upper_at = static_cast<int>(i);
    if (children[i] == lower) lower_at = static_cast<int>(i);
  }
  if (children) XFree(children);
  return upper_at > lower_at && lower_at >= 0;
}

TEST(Startup, ASecondStartRaisesTheFirstWindowAndExitsZero) {
  TempHome home;
  Child first({MORVANE_DESKTOP_EXE}, home.environment());
  harness::Display display;
  const auto window = display.wait_for_window("MORVANE", 60s);
  ASSERT_TRUE(window.has_value()) << first.wait(1s).err;

  // Another window over the app's.
  XSetWindowAttributes cover{};
  // override_redirect keeps the window manager from placing or reparenting the cover. It therefore
  // sits directly among the root's children at 1600 × 1200 from the origin, over the app's window.
  cover.override_redirect = True;
  const Window other = XCreateWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 1600, 1200, 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &cover);
  XMapRaised(display.get(), other);
  XSync(display.get(), False);
  // The app may still be raising its own window just after it appeared: cover it again until it stays covered.
  for (int i = 0; i < 50 && !stacked_above(display, other, *window); ++i) {
    std::this_thread::sleep_for(100ms);
    XRaiseWindow(display.get(), other);
    XSync(display.get(), False);
  }
  ASSERT_TRUE(stacked_above(display, other, *window));

  // The second start uses the same home and session, so it must exit 0 while the first one keeps
  // running.
  Child second({MORVANE_DESKTOP_EXE}, home.environment());
  const auto status = second.wait(60s);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << status.err;
  // Polls up to 10 s for the first window to come above the cover. The count of one MORVANE window
  // then shows that the second start opened no window of its own.
  for (int i = 0; i < 100 && !stacked_above(display, *window, other); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(stacked_above(display, *window, other));
  EXPECT_EQ(host_calls::windows_titled(display, "MORVANE").size(), 1u);

  display.request_close(*window);
  const auto ended = first.wait(30s);
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.code, 0) << ended.err;
}

// A second login of the same user has a session bus of its own but the same data folder.
TEST(Startup, ASecondStartOnAnotherBusLeavesTheDataFolderToTheFirst) {
  TempHome home;
  harness::Display display;
  // The script stores a value, posts a note, then awaits a promise that never settles. The first
  // app therefore keeps running and keeps its data folder until its window is closed.
  host_calls::RunningProbe first(home, R"JS(
    localStorage.setItem('mrv_probe', 'first');
    window.webkit.messageHandlers.probe.postMessage('stored');
    await (window.__held = new Promise(() => {}));
  )JS");
  ASSERT_TRUE(first.line("PROBE-NOTE ", 60s)) << first.child().output_so_far();
  const auto window = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(window);

  const fs::path probe_script = home.home().parent_path() / "second.js";
  std::ofstream(probe_script) << "localStorage.setItem('mrv_probe', 'second'); return 'second ran';";
  // dbus-run-session gives the second process a session bus of its own, so it cannot find the
  // first app there. With the same home it still points at the same data folder.
  Child second({"/usr/bin/dbus-run-session", "--", HOST_PROBE_EXE, probe_script.string()}, home.environment());
  std::vector<Window> shown;
  // Polls up to 60 s for two MORVANE windows: the first app's window and the window shown by the
  // second process.
  for (int i = 0; i < 600 && shown.size() < 2; ++i) {
    shown = host_calls::windows_titled(display, "MORVANE");
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(shown.size(), 2u) << second.output_so_far();
  // Whichever of the two is not the first app's window gets focused and dismissed with Return,
  // after which the second process must exit.
  const Window box = shown[0] == *window ? shown[1] : shown[0];
  host_calls::xdotool({"windowfocus", "--sync", std::to_string(box), "key", "Return"});
  const auto status = second.wait(30s);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << status.err;
  // The second process must name the conflict on stderr, and its script must not have run: "second
  // ran" never reaches stdout.
  EXPECT_NE(status.err.find("is already running on its data folder"), std::string::npos) << status.err;
  EXPECT_EQ(status.out.find("second ran"), std::string::npos) << status.out;

  display.request_close(*window);
  EXPECT_EQ(first.child().wait(30s).code, 0);
  // A fresh probe, started after the first app ends, still reads "first", so the second script's
  // write never reached storage. The answer is JSON text, which is why the expected string keeps
  // its quotes.
  const auto after = harness::run_probe(home, "return localStorage.getItem('mrv_probe');");
  EXPECT_EQ(after.json.value_or(""), "\"first\"") << after.error << after.status.err;
}

TEST(Startup, WithoutADisplayExits101WithTheFailureText) {
  TempHome home;
  // The environment is built without the display variable. The app must fail with exit code 101
  // and print the failure text on stderr.
  Child app({MORVANE_DESKTOP_EXE}, home.environment(/*with_display=*/false));
  const auto status = app.wait(30s);
  ASSERT_TRUE(status.exited);
  EXPECT_EQ(status.code, 101);
  EXPECT_NE(status.err.find("running the application failed"), std::string::npos) << status.err;
}

TEST(Startup, RendersThePageFromTheEmbeddedAssets) {
  TempHome home;
  // The script polls up to 20 s for #root to get children, then fetches a known asset and an
  // unknown path from the app's own origin.
  const auto result = harness::run_probe(home, R"JS(
    const deadline = Date.now() + 20000;
    while (!document.querySelector('#root').children.length && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const icon = await fetch('/page-icon.svg');
    const fallback = await fetch('/no/such/page');
    return {
      origin: location.origin,
      title: document.title,
      rendered: document.querySelector('#root').children.length > 0,
      styled: getComputedStyle(document.documentElement).getPropertyValue('--accent-primary').trim(),
      icon: icon.headers.get('content-type'),
      fallback: [fallback.status, fallback.headers.get('content-type'), (await fallback.text()).includes('id="root"')],
      csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]') !== null,
    };
  )JS");
  ASSERT_TRUE(result.json.has_value()) << result.error << result.status.err;
  const auto page = nlohmann::json::parse(*result.json);
  EXPECT_EQ(page["origin"], "morvane://localhost");
  EXPECT_EQ(page["title"], "MORVANE");
  EXPECT_EQ(page["rendered"], true);
  EXPECT_EQ(page["styled"], "#6c5ce7");
  EXPECT_EQ(page["icon"], "image/svg+xml");
  // An unknown path is answered with status 200 and the HTML page that holds id="root", not with
  // an error.
  EXPECT_EQ(page["fallback"], nlohmann::json::parse(R"([200, "text/html", true])"));
  EXPECT_EQ(page["csp"], false);
  EXPECT_EQ(result.status.code, 0);
}

// Scrolling overflow areas in layers of their own and drawing canvases with the GPU painter.
TEST(Startup, PaintingOnTheCpuTurnsOffTheEngineFeaturesThatNeedAGpu) {
  // Each feature runs in a fresh home with CPU rendering forced through the environment. The
  // probe's "FEATURE <name> 0" line on stdout is what the test takes as the feature being off.
  for (const char* feature : {"AsyncOverflowScrolling", "CanvasUsesAcceleratedDrawing"}) {
    SCOPED_TRACE(feature);
    TempHome home;
    const fs::path script = home.home() / "feature-probe.js";
    std::ofstream(script) << "return true;";
    auto env = home.environment();
    env.push_back("WEBKIT_SKIA_ENABLE_CPU_RENDERING=1");
    Child probe({HOST_PROBE_EXE, script.string(), "--feature", feature}, env);
    const auto status = probe.wait(60s);
    EXPECT_NE(status.out.find("FEATURE " + std::string(feature) + " 0\n"), std::string::npos)
        << status.out << status.err;
    EXPECT_EQ(status.code, 0);
  }
}

TEST(Startup, KeepsLocalStorageInAPrivateDataFolderAcrossRuns) {
  TempHome home;
  const auto first = harness::run_probe(home, R"JS(
    localStorage.setItem('mrv_probe', 'kept');
    return localStorage.getItem('mrv_probe');
  )JS");
  ASSERT_EQ(first.json.value_or(""), "\"kept\"") << first.error << first.status.err;

  // The data folder sits under the XDG data home in a folder named ru.morvane.desktop. Its
  // permission bits must be exactly 0700, so only the owner can reach it.
  struct stat info {};
  const auto folder = home.data_home() / "ru.morvane.desktop";
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second, separate run in the same home must read back the value stored by the first.
  const auto second = harness::run_probe(home, "return localStorage.getItem('mrv_probe');");
  EXPECT_EQ(second.json.value_or(""), "\"kept\"") << second.error << second.status.err;
}

TEST(Startup, KeepsTheAppWhenThePageTriesToNavigateAway) {
  TempHome home;
  // The script makes three attempts to leave the page: a clicked file: link, window.open with
  // _self, and a direct location change. After 1.5 s both hrefs must still be the app's index
  // page, so the script that started the attempts is still the one answering.
  const auto result = harness::run_probe(home, R"JS(
    const before = location.href;
    const link = document.createElement('a');
    link.href = 'file:///etc/hostname';
    document.body.appendChild(link);
    link.click();
    window.open('ftp://example.invalid/', '_self');
    location.href = 'about:blank';
    await new Promise((resolve) => setTimeout(resolve, 1500));
    return [before, location.href];
  )JS");
  ASSERT_TRUE(result.json.has_value()) << result.error << result.status.err;
  EXPECT_EQ(nlohmann::json::parse(*result.json),
            nlohmann::json::parse(R"(["morvane://localhost/index.html", "morvane://localhost/index.html"])"));
}

}  // namespace
