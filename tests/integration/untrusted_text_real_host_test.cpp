// Agent text in the real host, and the window at its smallest size: an answer
// with an image and relative links is drawn without a request to the image's
// server, the image's link goes to the desktop's URL handler, the relative
// links leave the page (and a running reply) alone, and at 900 × 600 the
// chat and the panels' controls are on screen where a click reaches them.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "host_calls_support.h"
#include "page_helpers.h"

namespace {

using namespace host_calls;
using namespace std::chrono_literals;
using harness::FakeService;

// The script runs after the shared helpers and SERVICE. It asks the host for two actions through
// signal("click") and signal("resize"), in that order, and the test below waits for those files in
// the same order. frames waits two animation frames, so layout and paint have followed earlier
// changes. pixelRequests counts the fake service's logged requests whose path starts with /pixel.
// opened reads HOME/opened.txt through the host's file command and gives an empty string on any
// error. hit returns "ok", "missing", "off screen" or "covered by <class>".
constexpr char kScript[] = R"JS(
const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const pixelRequests = async () =>
  (await (await fetch(SERVICE + "/__test/requests")).json()).filter((r) => r.path.startsWith("/pixel")).length;
const opened = async () => {
  try {
    return new TextDecoder().decode(await window.__HOST_INTERNALS__.invoke("plugin:fs|read_text_file", { path: HOME + "/opened.txt" }));
  } catch {
    return "";
  }
};
const composer = () => document.querySelector(".composer textarea");
const answers = () => [...document.querySelectorAll(".chat-messages .msg-ai")]
    .filter((b) => b.querySelector(".msg-meta")?.textContent === "MORVANE");
// Scrolls the control into view inside its own scroll box, then asks what a click at its centre reaches.
const hit = (element) => {
  if (!element) return "missing";
  element.scrollIntoView({ block: "nearest", inline: "nearest" });
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) return "off screen";
  const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return top && (top === element || element.contains(top)) ? "ok" : "covered by " + (top?.className ?? "nothing");
};
const out = {};
await signInAs("safety@example.test", "Safety", "secret-12345");
await until("the chat view", () => composer());

// An answer with a remote image and links that would move the page, stored and drawn as Markdown.
const pixel = SERVICE + "/pixel.png?secret=s3cr3t";
await control("streams", { steps: [{ events: [{ type: "token",
    text: "![пиксель](" + pixel + ") [заметки](notes.md) [корень](/) [коротко](/a) [вверх](../index.html)" },
    { type: "done" }] }] });
await send("покажи картинку");
await until("the drawn answer", () => answers()[0] && byText(".msg-ai a", "заметки"));
await frames();
out.images = document.querySelectorAll(".chat-messages img").length;
out.pixelRequestsDrawn = await pixelRequests();
const link = byText(".msg-ai a", "пиксель");
out.imageHref = link?.getAttribute("href") ?? null;
if (link) {
  // Only a click the user makes reaches the desktop: the test clicks where the page says.
  link.scrollIntoView({ block: "nearest" });
  await frames();
  const box = link.getBoundingClientRect();
  await signal("click", `${Math.round(box.left + box.width / 2)} ${Math.round(box.top + box.height / 2)}`);
  await until("the URL handler", async () => (await opened()).includes(pixel), 30000);
  out.openedByClick = (await opened()).trim();
  out.pixelRequestsClicked = await pixelRequests();
}

// The same links clicked while the next reply streams.
await control("streams", { steps: [{ events: [{ type: "token", text: "Пишу" }] }, { hold: "end" },
    { events: [{ type: "token", text: " до конца" }, { type: "done" }] }] });
await send("второй вопрос");
await until("the streaming reply", () => byText("button", "Стоп") && document.querySelector(".chat-messages").innerText.includes("Пишу"));
window.__sameDocument = true;
fill(composer(), "черновик");
for (const name of ["заметки", "корень", "коротко", "вверх"]) byText(".msg-ai a", name).click();
// A followed link would replace the page a moment after the click: give it that moment.
await frames();
await sleep(300);
out.afterRelativeClicks = {
  sameDocument: window.__sameDocument === true,
  page: location.href,
  composer: composer()?.value,
  streaming: !!byText("button", "Стоп"),
};
await control("release/end");
await until("the second answer", () => answers().length === 2);
out.secondAnswer = answers()[1].querySelector(".prose-sm").textContent;

// The smallest window: the test resizes it once asked to.
await signal("resize");
await until("a 900 × 600 window", () => innerWidth === 900 && innerHeight === 600, 30000);
await frames();
const list = document.querySelector(".chat-messages").getBoundingClientRect();
out.small = {
  listThird: list.height >= innerHeight / 3,
  composer: hit(composer()),
  send: hit(byText("button", "Отправить")),
  newChat: hit(byText("button", "+ Новый чат")),
  chat: hit(document.querySelector(".mrv-chat-rail-item")),
  connections: hit(document.querySelector(".mrv-tree-head")),
  signOut: hit(byText("button", "Выйти")),
  pageScrolled: document.scrollingElement.scrollTop,
};
showTab("VPS");
await until("the VPS panel", () => byText("button", "Подключить"));
for (const name of ["Подключить", "Отключить", "Статус"]) out.small[name] = hit(byText("button", name));
showTab("Локальный агент");
await until("the local agent panel", () => byText("button", "Выбрать папку"));
for (const name of ["Выбрать папку", "Список файлов", "Тест уведомления", "Выполнить"]) out.small[name] = hit(byText("button", name));
return out;
)JS";

TEST(UntrustedTextRealHost, AnswersFetchNothingLinksKeepThePageAndTheSmallestWindowWorks) {
  harness::TempHome home;
  // The returned path is the file where the installed URL handler records each URL it is given,
  // read back later with lines_of.
  const fs::path opened = install_url_handler(home);
  FakeService service(home, {"--port", "0"});
  ASSERT_FALSE(service.url().empty()) << "the fake service printed no address";
  harness::Display display;
  ASSERT_NE(display.get(), nullptr);

  // The page asks for the click and the resize by creating HOME/signal-click and
  // HOME/signal-resize.
  RunningProbe probe(home, page_helpers::user_script(service.url(), kScript));
  // The page asks for a click on the image's link through a file, with the point to click.
  const fs::path click = home.home() / "signal-click";
  // Polls up to 120 s for the click request. It stops early once the output holds "PROBE", meaning
  // the probe answered or failed and will ask for nothing more.
  for (int i = 0; i < 1200 && !fs::exists(click); ++i) {
    if (probe.child().output_so_far().find("PROBE") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  if (fs::exists(click)) {
    const std::optional<Window> window = display.wait_for_window("MORVANE", 10s);
    ASSERT_TRUE(window);
    int x = -1;
    int y = -1;
    // The file may show before its text has been written.
    for (int i = 0; i < 50 && x < 0; ++i) {
      std::ifstream point(click);
      if (!(point >> x >> y)) {
        x = -1;
        std::this_thread::sleep_for(100ms);
      }
    }
    ASSERT_GE(x, 0);
    const std::string id = std::to_string(*window);
    // The click goes through xdotool as real pointer input, so the link is followed by a user's
    // click and not by a script.
    EXPECT_EQ(run_tool({"/usr/bin/xdotool", "windowfocus", "--sync", id}), 0);
    EXPECT_EQ(
        run_tool({"/usr/bin/xdotool", "mousemove", "--window", id, "--sync", std::to_string(x), std::to_string(y)}), 0);
    EXPECT_EQ(run_tool({"/usr/bin/xdotool", "click", "1"}), 0);
  }

  // The page asks for the resize through a file once the rest is done (or answers early when it cannot go on).
  const fs::path asked = home.home() / "signal-resize";
  for (int i = 0; i < 1200 && !fs::exists(asked); ++i) {
    if (probe.child().output_so_far().find("PROBE") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  if (fs::exists(asked)) {
    const std::optional<Window> window = display.wait_for_window("MORVANE", 10s);
    ASSERT_TRUE(window);
    // 900 × 600 is the minimum size the first test expects in the window's hints.
    XResizeWindow(display.get(), *window, 900, 600);
    XFlush(display.get());
  }

  // A page that was replaced cannot answer: its error line ends the wait as well.
  for (int i = 0; i < 1200 && probe.child().output_so_far().find("PROBE") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  const std::optional<nlohmann::json> answer = probe.answer(5s);
  ASSERT_TRUE(answer) << probe.child().output_so_far();
  const nlohmann::json& page = *answer;
  const std::string pixel = service.url() + "/pixel.png?secret=s3cr3t";

  // No img element and no /pixel request, either after drawing or after the click, mean the image
  // came out as a plain link. The handler must have received exactly that URL, once.
  EXPECT_EQ(page["images"], 0);
  EXPECT_EQ(page["imageHref"], pixel);
  EXPECT_EQ(page["pixelRequestsDrawn"], 0);
  EXPECT_EQ(page["openedByClick"], pixel);
  EXPECT_EQ(page["pixelRequestsClicked"], 0);
  EXPECT_EQ(lines_of(opened), std::vector<std::string>{pixel});

  // After the relative links were clicked during streaming, the same document must be on the index
  // page, with the draft still in the composer and the reply still streaming.
  EXPECT_EQ(page["afterRelativeClicks"], (nlohmann::json{{"sameDocument", true},
                                                         {"page", "morvane://localhost/index.html"},
                                                         {"composer", "черновик"},
                                                         {"streaming", true}}));
  EXPECT_EQ(page["secondAnswer"], "Пишу до конца");

  ASSERT_TRUE(page.contains("small")) << page.dump();
  // listThird must be true and pageScrolled must be 0. Every other entry, each of them a control
  // checked with hit, must be "ok".
  for (const auto& [name, value] : page["small"].items()) {
    if (name == "listThird") {
      EXPECT_EQ(value, true) << "the message list is less than a third of the window";
    } else if (name == "pageScrolled") {
      EXPECT_EQ(value, 0);
    } else {
      EXPECT_EQ(value, "ok") << name;
    }
  }
}

}  // namespace
