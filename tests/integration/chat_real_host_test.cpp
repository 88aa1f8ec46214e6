// The chat road in the real host: the page signs in to the fake service on
// 127.0.0.1 through the sign-in card, sends a message from the composer and
// sees the streamed answer drawn and stored in the web view's local storage.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "harness.h"
#include "page_helpers.h"

namespace {

using namespace std::chrono_literals;
using harness::FakeService;

// Drives the page as a user would: fields filled through their input events, buttons clicked.
constexpr const char* kChatScript = R"JS(
  await signInOnCard('demo@morvane.test', 'demo12345');
  // The demo account has a chat already; the exchange goes into a new one.
  await until('the chat list', () => byText('button', '+ Новый чат'));
  byText('button', '+ Новый чат').click();
  await until('an empty chat', () => !document.querySelector('.chat-messages .msg-user, .chat-messages .msg-ai'));
  await send('Привет из настоящего окна');

  const stored = await until('the stored answer', () => (storedChat().length === 2 ? storedChat() : null));
  const shown = await until('the drawn answer', () => {
    const bubbles = [...document.querySelectorAll('.chat-messages .msg-ai')];
    const last = bubbles.find((b) => b.querySelector('.msg-meta')?.textContent === 'MORVANE');
    return last?.querySelector('.prose-sm')?.textContent;
  });
  return {
    origin: location.origin,
    stored,
    shown,
    sessionOnServer: localStorage.getItem('mrv_base_url') === SERVICE,
    title: document.querySelector('.mrv-chat-rail-item.active')?.getAttribute('title'),
  };
)JS";

// One pass through the whole chat road: a fresh HOME, the fake service in demo mode on a port it
// picks itself, and one host probe run whose script answers with what the page saw. The checks
// then compare that answer field by field.
TEST(ChatRealHost, SignsInSendsAMessageAndStoresTheStreamedAnswer) {
  harness::TempHome home;
  FakeService service(home, {"--demo", "--port", "0"});
  // An empty URL means the service printed no line within FakeService's 30 s wait, so nothing
  // later could reach it.
  ASSERT_FALSE(service.url().empty()) << "the fake service printed no address";
  // rfind with a start of 0 can only match at position 0, so this is a prefix check: the service
  // must listen on the loopback address over plain HTTP, whatever port it chose.
  ASSERT_EQ(service.url().rfind("http://127.0.0.1:", 0), 0u) << service.url();

  // The 90 s cover the host's start, the sign-in and the streamed reply. json stays empty when the
  // probe printed no PROBE line; error then holds the PROBE-ERROR text, shown here with stderr.
  const auto result = harness::run_probe(home, page_helpers::user_script(service.url(), kChatScript), 90s);
  ASSERT_TRUE(result.json.has_value()) << result.error << "\n" << result.status.err;
  // parse throws on text that is not JSON, which fails the test with an exception rather than a
  // message.
  const auto page = nlohmann::json::parse(*result.json);
  // The page runs at the host's own origin while its API calls go to SERVICE, so this checks that
  // the two stay apart.
  EXPECT_EQ(page["origin"], "morvane://localhost");
  // True only when the base URL the page saved equals the fake service's address exactly.
  EXPECT_EQ(page["sessionOnServer"], true);
  // An exact comparison of the whole stored array: two entries, in this order, with these fields
  // only. The new chat holds nothing else, and the reply is the question echoed after the "Эхо: "
  // prefix.
  EXPECT_EQ(page["stored"], nlohmann::json::parse(R"([
    {"role": "user", "text": "Привет из настоящего окна"},
    {"role": "assistant", "text": "Эхо: Привет из настоящего окна"}
  ])"));
  // shown is the text of the reply bubble labelled MORVANE, so the drawn answer must match the
  // stored one character for character.
  EXPECT_EQ(page["shown"], "Эхо: Привет из настоящего окна");
  // The active rail item's title must be the first message of the new chat.
  EXPECT_EQ(page["title"], "Привет из настоящего окна");
  // Checked last, and with EXPECT, so a bad exit is reported together with the page results
  // instead of hiding them.
  EXPECT_EQ(result.status.code, 0) << result.status.err;
}

// What the reading scenarios below share: a frame's wait, an answer cut into
// token steps and a user's scroll to a place.
constexpr char kReadingHelpers[] = R"JS(
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const tokenSteps = (text, size) => {
  const steps = [];
  for (let at = 0; at < text.length; at += size) steps.push({ events: [{ type: "token", text: text.slice(at, at + size) }] });
  return steps;
};
// Moves the list as a user would until `top()` rests at 200 px for three frames
// (parts drawn for the first time on the way may be taller than guessed); the
// list scrolls by whole pixels.
const scrollToRest = async (list, top) => {
  list.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
  for (let tries = 0, rested = 0; rested < 3; tries++) {
    if (tries > 50) throw new Error("the watched place never rested in view: " + top());
    const off = top() - 200;
    const far = Math.abs(off) >= 2;
    if (far) list.scrollTop += off;
    rested = far ? 0 : rested + 1;
    await frame();
  }
};
)JS";

// Runs a user's page script against a fresh fake service; `page` is what it answered (null if it failed, see `error`).
struct UserRun {
  // Null when the probe gave no answer; callers assert on this before reading any field.
  nlohmann::json page;
  // On failure, the probe's error followed by its stderr; on success, its stderr alone, kept for
  // the messages of later checks.
  std::string error;
  // Stays -1 when no exit status was read, as when the service never started.
  int code = -1;
};

// Each reading scenario gets a fresh HOME and its own fake service, started without --demo. The
// shared helpers are prepended to the body, so every script may call frame, tokenSteps and
// scrollToRest.
UserRun run_reading_script(const char* body) {
  harness::TempHome home;
  FakeService service(home, {"--port", "0"});
  // No probe ran, so code keeps its -1.
  if (service.url().empty()) return {nullptr, "the fake service printed no address"};
  const auto result =
      harness::run_probe(home, page_helpers::user_script(service.url(), std::string(kReadingHelpers) + body), 90s);
  if (!result.json.has_value()) return {nullptr, result.error + "\n" + result.status.err, result.status.code};
  // An answer that is not valid JSON makes parse throw here, outside the test's assertions.
  return {nlohmann::json::parse(*result.json), result.status.err, result.status.code};
}

// A long Markdown answer streams while the user, who turned following the end
// off, reads further up: what the user reads does not move as the answer grows.
constexpr char kGrowingScript[] = R"JS(
const section = (i) => [`## Раздел ${i}`,
    `Абзац ${i}: текст ответа с **выделением**, \`кодом\` и ссылкой https://example.com/${i}. ` + "Слово ".repeat(40),
    `- пункт ${i} списка\n- ещё пункт ${i}`, "```ts\nconst value" + i + " = compute(" + i + ");\n```"].join("\n\n") + "\n\n";
const tokens = (from, to) => tokenSteps(Array.from({ length: to - from }, (_, k) => section(from + k)).join(""), 200);
localStorage.setItem("mrv_chat_prefs_v1", JSON.stringify({ autoscroll: false, streamMarkdown: true, fontScalePct: 100 }));
await signInAs("reader@example.test", "Reader", "secret-12345");
await until("the composer", () => document.querySelector(".composer textarea"));
// The second half comes in steps the page must draw before the next is let go,
// so the answer grows while watched however slow the machine.
const steps = [80, 100, 120, 140, 160];
const held = steps.slice(0, -1).flatMap((from, k) => [{ hold: `h${from}` }, ...tokens(from, steps[k + 1])]);
await control("streams", { gapMs: 10, steps: [...tokens(0, 80), ...held, { events: [{ type: "done" }] }] });
await send("длинный ответ");

const list = document.querySelector(".chat-messages");
// The reply's label is on its first row, which stays on the page while it streams.
const replying = () => [...list.querySelectorAll(".msg-meta")].some((meta) => meta.textContent === "Печатает…");
// The answer is the chat's only one: its rows near the view and its last, growing one are on the page.
const heading = (i) => [...list.querySelectorAll("h2")].find((h) => h.textContent === `Раздел ${i}`);
await until("the first half drawn", () => heading(79));
// Looked up each time: the drawing of a block may be made anew where it was.
const watched = () => heading(70);
const top = () => watched().getBoundingClientRect().top - list.getBoundingClientRect().top;
await scrollToRest(list, top);
const out = { top: top(), samples: 0, moved: 0, grewTo: 79, shifts: [] };
const lastDrawn = () => Number([...list.querySelectorAll("h2")].at(-1)?.textContent.split(" ")[1] ?? 0);
const watch = async (done) => {
  while (replying() && watched() && !done()) {
    out.samples += 1;
    out.grewTo = Math.max(out.grewTo, lastDrawn());
    const shift = top() - out.top;
    if (Math.abs(shift) > out.moved) out.shifts.push([out.samples, out.grewTo, shift]);
    out.moved = Math.max(out.moved, Math.abs(shift));
    await frame();
  }
};
for (const [k, from] of steps.slice(0, -1).entries()) {
  await control(`release/h${from}`);
  await watch(() => k < steps.length - 2 && lastDrawn() >= steps[k + 1] - 1);
}
return out;
)JS";

// Sections 0 to 79 stream freely and the rest come in held parts, which the script releases one at
// a time while sampling each frame. grewTo above 120 proves sections from the third release were
// drawn while the view was watched, since it starts at 79. More than 10 samples prove the watch
// was not cut short by the reply ending or the watched heading leaving the page.
TEST(ChatRealHost, AGrowingAnswerKeepsWhatTheUserReadsInPlace) {
  const UserRun run = run_reading_script(kGrowingScript);
  // A null page means the script threw or never answered; the probe's reason is in error.
  ASSERT_FALSE(run.page.is_null()) << run.error;
  EXPECT_GT(run.page["grewTo"].get<int>(), 120) << run.page.dump();
  EXPECT_GT(run.page["samples"].get<int>(), 10) << run.page.dump();
  // moved is the largest drift, in px, of the watched heading from where it rested. One pixel of
  // give is allowed because the list scrolls by whole pixels.
  EXPECT_LE(run.page["moved"].get<double>(), 1.0) << run.page.dump();
  // Checked after the page results so a bad exit does not hide them.
  EXPECT_EQ(run.code, 0) << run.error;
}

// The user, who turned following the end off and reads a long answer, sees
// nothing move when a send adds to the list below and the messages above
// leave the page.
constexpr char kLeavingScript[] = R"JS(
localStorage.setItem("mrv_chat_prefs_v1", JSON.stringify({ autoscroll: false, streamMarkdown: false, fontScalePct: 100 }));
await signInAs("scroller@example.test", "Scroller", "secret-12345");
await until("the composer", () => document.querySelector(".composer textarea"));
const list = document.querySelector(".chat-messages");
// Stored answers, read from the store: with following off, a new one is drawn only once scrolled to.
const stored = () => JSON.parse(localStorage.getItem(Object.keys(localStorage).find((key) => key.startsWith("mrv_msg_")) ?? "") ?? "[]");
// The reply's first row, labelled while it streams and blank after, until its stored answer takes its place.
const replyShown = () => [...list.querySelectorAll(".msg-meta")].some((m) => m.textContent === "" || m.textContent === "Печатает…");
const ask = async (question, answer, steps) => {
  await control("streams", { steps: steps ?? [...tokenSteps(answer, 2000), { events: [{ type: "done" }] }] });
  const before = stored().length;
  await send(question);
  // The answer is stored a task before it is drawn, and drawn as plain text until then: its headings come with it.
  if (steps === undefined) await until("the stored answer drawn", () => stored().length === before + 2 && !replyShown());
};
// Short list lines: drawn, this answer is far taller than its length suggests.
const first = Array.from({ length: 150 }, (_, i) => `- пункт ${i}`).join("\n");
// With the two questions of six code units, exactly what keeps the first answer drawn until the third is sent.
const para = (i) => `Абзац ${i}: ` + "слово ".repeat(30).trim();
let second = "## Второй ответ\n\n";
for (let i = 0; second.length < 8000; i++) second += para(i) + "\n\n";
second += "### Середина\n\n";
for (let i = 1000; second.length < 16375; i++) second += para(i) + "\n\n";
second = second.slice(0, 16375).trimEnd();
second += "x".repeat(16375 - second.length);
await ask("первый", first);
await ask("второй", second);
list.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
list.scrollTop = list.scrollHeight;
// Up from the end, as the user reads, until the middle of the second answer (drawn in two parts) is on the page.
const middle = () => [...list.querySelectorAll("h3")].find((h) => h.textContent === "Середина");
for (let tries = 0; !middle(); tries++) {
  if (tries > 50) throw new Error("the middle of the second answer was never drawn");
  await frame();
  await frame();
  if (!middle()) list.scrollTop -= list.clientHeight / 2;
}
const watched = middle();
const top = () => watched.getBoundingClientRect().top - list.getBoundingClientRect().top;
await scrollToRest(list, top);
const out = { top: top(), moved: 0, frames: 0 };
await ask("третий", "", [{ hold: "never" }]);
await until("the reply under way", () => [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Стоп"));
for (let i = 0; i < 20; i++) {
  out.moved = Math.max(out.moved, Math.abs(top() - out.top));
  out.frames += 1;
  await frame();
}
return out;
)JS";

// Two answers are stored first; then a third question is sent whose stream is held for good, so
// the reply stays under way while 20 frames are measured. moved is the largest drift of the
// heading in the middle of the second answer.
TEST(ChatRealHost, NothingTheUserReadsMovesWhenASendAddsBelow) {
  const UserRun run = run_reading_script(kLeavingScript);
  ASSERT_FALSE(run.page.is_null()) << run.error;
  // At most a pixel of drift, for the whole-pixel scrolling the script itself allows while
  // bringing the heading to rest.
  EXPECT_LE(run.page["moved"].get<double>(), 1.0) << run.page.dump();
  EXPECT_EQ(run.code, 0) << run.error;
}

// When a long Markdown answer ends and is stored, the user reading it with
// following the end off (READ_AT of the way down) finds the text where it was.
constexpr char kStoredInPlaceScript[] = R"JS(
const section = (i) => [`## Раздел ${i}`,
    `Абзац ${i}: текст ответа с **выделением** и \`кодом\`. ` + "Слово ".repeat(30),
    Array.from({ length: 6 }, (_, k) => `- пункт ${i}.${k}`).join("\n"), "```ts\nconst value" + i + " = compute(" + i + ");\n```"].join("\n\n") + "\n\n";
const answer = Array.from({ length: 120 }, (_, i) => section(i)).join("");
localStorage.setItem("mrv_chat_prefs_v1", JSON.stringify({ autoscroll: false, streamMarkdown: true, fontScalePct: 100 }));
await signInAs("settler@example.test", "Settler", "secret-12345");
await until("the composer", () => document.querySelector(".composer textarea"));
await control("streams", { gapMs: 5, steps: [...tokenSteps(answer, 400), { hold: "end" }, { events: [{ type: "done" }] }] });
await send("длинный ответ");

const list = document.querySelector(".chat-messages");
// The reply's first row, with its label, stays on the page while it streams, and so does its last, growing one.
const bubble = (meta) => [...list.querySelectorAll(".msg-ai")].find((b) => b.querySelector(".msg-meta")?.textContent === meta);
await until("the whole answer drawn", () => [...list.querySelectorAll("h2")].some((h) => h.textContent === "Раздел 119"));
// The user scrolls down and reads what the middle of the view shows.
list.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
list.scrollTop = list.scrollHeight * READ_AT;
const box = list.getBoundingClientRect();
const textLeft = bubble("Печатает…").querySelector(".prose-sm").getBoundingClientRect().left;
// What is drawn at the middle of the view, on the text's left edge (a margin between blocks is tried past).
const shown = () => {
  for (let dy = 0; dy < 60; dy += 6) {
    const block = document.elementFromPoint(textLeft + 24, box.top + box.height / 2 + dy)?.closest("p, li, h2, pre");
    if (block) return block;
  }
  return null;
};
let seen = null;
for (let tries = 0, rested = 0, last = null; rested < 3; tries++) {
  if (tries > 50) throw new Error("the view never came to rest");
  await frame();
  seen = shown();
  const at = seen?.getBoundingClientRect().top;
  rested = seen !== null && at === last ? rested + 1 : 0;
  last = at;
}
const top = (element) => element.getBoundingClientRect().top - box.top;
const out = { text: seen.textContent.slice(0, 40), before: top(seen), after: [] };
await control("release/end");
const stored = () => JSON.parse(localStorage.getItem(Object.keys(localStorage).find((key) => key.startsWith("mrv_msg_")) ?? "") ?? "[]");
await until("the stored answer", () => !bubble("Печатает…") && stored().length === 2);
await frame();
// The stored answer draws its parts in the reply's elements: what the user read is the same element.
const same = [...list.querySelectorAll(seen.tagName)].find((e) => e.textContent === seen.textContent);
for (let i = 0; i < 10; i++) {
  out.after.push(same.checkVisibility({ contentVisibilityAuto: true }) ? Math.round(top(same) * 10) / 10 : "not drawn");
  await frame();
}
out.moved = Math.max(...out.after.map((at) => (typeof at === "number" ? Math.abs(at - out.before) : 1e9)));
return out;
)JS";

// Where the user reads: a third of the way down, and at the end, where the
// bubble's label emptying as the reply ended took a line from the answer's height.
class ChatStoredInPlace : public testing::TestWithParam<const char*> {};

// The parameter is pasted in front of the script as JavaScript source, for example "const READ_AT
// = 1 / 3;", so each value must be a valid expression; the script scrolls the list to that
// fraction of its scroll height before reading.
TEST_P(ChatStoredInPlace, AStoredMarkdownAnswerKeepsTheTextTheUserReadsWhereItWasWhileItStreamed) {
  const std::string script = std::string("const READ_AT = ") + GetParam() + ";\n" + kStoredInPlaceScript;
  // c_str stays valid for the whole call because script outlives it.
  const UserRun run = run_reading_script(script.c_str());
  ASSERT_FALSE(run.page.is_null()) << run.error;
  // moved is the largest drift, in px, of the element the user read, over ten frames after the
  // answer was stored. A frame where that element was not drawn counts as 1e9, so it fails here.
  EXPECT_LE(run.page["moved"].get<double>(), 1.0) << run.page.dump();
  EXPECT_EQ(run.code, 0) << run.error;
}

// The name generator goes by position: index 0 must stay the "1 / 3" value and index 1 the "1"
// value, or the test names would describe the wrong place.
INSTANTIATE_TEST_SUITE_P(ReadAt, ChatStoredInPlace, testing::Values("1 / 3", "1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("AThirdDown") : std::string("TheEnd");
                         });

}  // namespace
