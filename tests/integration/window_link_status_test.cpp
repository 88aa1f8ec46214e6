// Hovering a link with the real pointer shows where it leads, whatever its text claims.

#include <gtest/gtest.h>

#include "host_calls_support.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;

TEST(WindowLinkStatus, HoveringALinkShowsItsRealAddress) {
  harness::TempHome home;
  harness::Display display;
  // Text that claims one address over a link to another, with a
  // right-to-left override that turns "gnp.exe" into "exe.png" on screen.
  RunningProbe probe(home, R"JS(
    const cover = document.createElement('div');
    cover.style = 'position:fixed;inset:0;background:#fff;z-index:99998;font-size:30px';
    cover.innerHTML = `<a href="https://good.example@127.0.0.1/\u202egnp.exe"
        style="position:absolute;left:100px;top:100px">https://good.example/\u202egnp.exe</a>`;
    document.body.append(cover);
    window.webkit.messageHandlers.probe.postMessage('ready');
    await (window.__held = new Promise(() => {}));
  )JS");
  ASSERT_TRUE(probe.line("PROBE-NOTE ", 60s)) << probe.child().output_so_far();
  const auto app = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(app);
  const std::string id = std::to_string(*app);

  xdotool({"mousemove", "--sync", "--window", id, "150", "115"});
  EXPECT_EQ(probe.line("LINK-STATUS ", 20s), "https://good.example@127.0.0.1/%E2%80%AEgnp.exe")
      << probe.child().output_so_far();
  // Off the link, the line goes.
  xdotool({"mousemove", "--sync", "--window", id, "800", "500"});
  EXPECT_EQ(probe.line("LINK-STATUS ", 20s, 1), "") << probe.child().output_so_far();
}

}  // namespace
