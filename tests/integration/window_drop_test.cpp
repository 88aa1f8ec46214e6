// What another program's drag does to the window: dropped with real X input
// from a small GTK drag source, an address never loads or runs anything, and
// text still lands in a text field.

#include <gtest/gtest.h>

#include "host_calls_support.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;

// A page covered by plain text with a text field at a known place; it tells
// the test when it is ready and answers once the field has text in it.
constexpr const char* k_drop_page = R"JS(
  const cover = document.createElement('div');
  cover.textContent = 'drop here';
  cover.style = 'position:fixed;inset:0;background:#fff;z-index:99998;font-size:40px';
  const field = document.createElement('textarea');
  field.style = 'position:fixed;left:700px;top:500px;width:300px;height:100px;z-index:99999';
  document.body.append(cover, field);
  window.__kept = 'kept';
  window.webkit.messageHandlers.probe.postMessage('ready');
  while (!field.value) await new Promise((resolve) => setTimeout(resolve, 50));
  return { field: field.value, location: location.href, kept: window.__kept ?? null, ran: window.__ran ?? null };
)JS";

// Presses on the source's button, drags to (x, y) of the target window and lets go there.
void drag(Window source, Window target, int x, int y) {
  const std::string from = std::to_string(source);
  const std::string to = std::to_string(target);
  ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", from, "60", "60", "mousedown", "1"}), 0);
  // Motion past the toolkit's drag threshold starts the drag; the drop site
  // learns the position from motion over it.
  for (int step = 1; step <= 4; ++step) {
    xdotool({"mousemove", "--window", from, std::to_string(60 + step * 8), "60", "sleep", "0.05"});
  }
  for (int step = 0; step < 4; ++step) {
    xdotool({"mousemove", "--window", to, std::to_string(x + step), std::to_string(y), "sleep", "0.1"});
  }
  ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
}

class DragSource {
 public:
  DragSource(const harness::TempHome& home, harness::Display& display, const std::string& kind,
             const std::string& payload)
      : child_({DRAG_SOURCE_EXE, kind, payload}, home.environment()) {
    window_ = display.wait_for_window("drag-source", 30s);
  }
  std::optional<Window> window() const { return window_; }

 private:
  harness::Child child_;
  std::optional<Window> window_;
};

TEST(WindowDrop, ADroppedAddressNeverLoadsOrRunsAnything) {
  harness::TempHome home;
  harness::Display display;
  LoopbackListener listener;
  const std::string steal = "window.__ran=1;fetch('" + listener.url("/exfil") + "')";
  const std::vector<std::string> addresses{
      "javascript:" + steal,
      "JaVaScRiPt:" + steal,
      "data:text/html,<script>fetch('" + listener.url("/data") + "')</script>",
      "file:///etc/hostname",
      listener.url("/page"),
      "https://127.0.0.1:" + std::to_string(listener.port()) + "/secure",
  };

  RunningProbe probe(home, k_drop_page, false, {"BROWSER=/bin/false"});
  ASSERT_TRUE(probe.line("PROBE-NOTE ", 60s)) << probe.child().output_so_far();
  const auto app = display.wait_for_window("MORVANE", 10s);
  ASSERT_TRUE(app);

  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    DragSource source(home, display, "uri", address);
    ASSERT_TRUE(source.window());
    drag(*source.window(), *app, 300, 300);
  }
  // Drops are handled in order: once the text is in, every address before it has been dropped.
  {
    DragSource source(home, display, "text", "dropped words");
    ASSERT_TRUE(source.window());
    drag(*source.window(), *app, 800, 550);
  }
  const std::optional<nlohmann::json> answer = probe.answer(60s);
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ((*answer)["field"], "dropped words");
  EXPECT_EQ((*answer)["location"], "morvane://localhost/index.html");
  EXPECT_EQ((*answer)["kept"], "kept");
  EXPECT_EQ((*answer)["ran"], nullptr);
  EXPECT_EQ(listener.connections(), 0);
  probe.child().wait(30s);
}

}  // namespace
