// A double click on Send in the real window, made with real X clicks: the
// second click lands on Stop, which takes Send's place under the pointer, and
// must not stop the reply before its request has left.

#include <gtest/gtest.h>

#include <thread>

#include "host_calls_support.h"
#include "page_helpers.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;
using harness::FakeService;

// Signs in, types the question and tells the test where Send is; once the test
// has clicked, waits for the stored answer and counts the stream requests.
constexpr char kDoubleClickScript[] = R"JS(
await signInAs("double@example.test", "Double", "secret-12345");
await until("the chat view", () => document.querySelector(".composer textarea"));
fill(document.querySelector(".composer textarea"), "Двойной щелчок");
const sendButton = await until("an enabled send button", () => {
  const button = byText("button", "Отправить");
  return button && !button.disabled && button;
});
await sleep(300);
const box = sendButton.getBoundingClientRect();
await signal("send", JSON.stringify({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) }));
// The test clicks now; a stopped reply would leave the question alone, so the wait ends either way.
await until("the clicks", () => storedChat().length > 0);
await until("the reply to end", () => byText("button", "Отправить"));
await sleep(500);
const requests = await (await fetch(SERVICE + "/__test/requests")).json();
return { stored: storedChat(), streams: requests.filter((r) => r.method === "POST" && r.path === "/api/v1/chat/stream").length };
)JS";

std::optional<nlohmann::json> wait_for_signal(const fs::path& file, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!text.empty()) return nlohmann::json::parse(text);
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

void double_click_send(int gap_ms) {
  harness::TempHome home;
  harness::Display display;
  FakeService service(home, {"--demo", "--port", "0"});
  ASSERT_FALSE(service.url().empty()) << "the fake service printed no address";
  RunningProbe probe(home, page_helpers::user_script(service.url(), kDoubleClickScript));
  const std::optional<nlohmann::json> at = wait_for_signal(home.home() / "signal-send", 90s);
  ASSERT_TRUE(at) << probe.child().output_so_far();
  const std::optional<Window> window = display.wait_for_window("MORVANE", 30s);
  ASSERT_TRUE(window);
  const std::string id = std::to_string(*window);
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "mousemove", "--sync", "--window", id, std::to_string((*at)["x"].get<int>()),
                      std::to_string((*at)["y"].get<int>())}),
            0);
  ASSERT_EQ(run_tool({"/usr/bin/xdotool", "click", "--repeat", "2", "--delay", std::to_string(gap_ms), "1"}), 0);

  const std::optional<nlohmann::json> answer = probe.answer(90s);
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  EXPECT_EQ((*answer)["streams"], 1);
  EXPECT_EQ((*answer)["stored"], nlohmann::json::parse(R"([
    {"role": "user", "text": "Двойной щелчок"},
    {"role": "assistant", "text": "Эхо: Двойной щелчок"}
  ])"));
}

TEST(ChatDoubleClickRealHost, ClicksTenMillisecondsApartSendOnceAndKeepTheReply) { double_click_send(10); }

TEST(ChatDoubleClickRealHost, ClicksSixtyMillisecondsApartSendOnceAndKeepTheReply) { double_click_send(60); }

}  // namespace
