import { expect, test } from "vitest";
import type { BodyStep } from "../fake-service/index.js";
import { useE2E } from "./harness";
import { activeChatId, openChat, replyEnded, send, shownMessages, stopButton, storedMessages, storedShown, STREAM_PATH } from "./chatPage";

const env = useE2E();

test("a stop before the first byte of the answer stores nothing beyond the user's message", async () => {
  const user = env.addUser();
  env.service.scriptStream({ steps: [{ hold: "never" }] });
  const page = await openChat(env, user);
  await send(page, "жду");
  await env.service.waitForHold("never");
  await stopButton(page).click();
  await replyEnded(page);
  expect(await shownMessages(page)).toEqual([{ author: "Вы", text: "жду" }]);
  expect(await storedMessages(page, user, await activeChatId(page, user))).toEqual([{ role: "user", text: "жду" }]);
  await expect.poll(() => env.service.requests({ method: "POST", path: STREAM_PATH })[0].aborted).toBe(true);
});

test("a stop after some text keeps it with the stop marker, and clears the live panel", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      { events: [{ type: "status", text: "Пишу" }, { type: "action", text: "grep" }, { type: "token", text: "  Частичный " }, { type: "token", text: "ответ " }] },
      { hold: "more" },
    ],
  });
  const page = await openChat(env, user);
  await send(page, "длинный вопрос");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("  Частичный ответ ");
  // A pending action: the hourglass icon, then its title.
  expect(await page.locator(".live-action-title").evaluate((e) => [e.firstElementChild?.localName, e.textContent])).toEqual(["svg", "grep"]);
  await stopButton(page).click();
  await replyEnded(page);
  expect(await storedMessages(page, user, await activeChatId(page, user))).toEqual([
    { role: "user", text: "длинный вопрос" },
    { role: "assistant", text: "Частичный ответ\n\n_(остановлено)_" },
  ]);
  expect(await page.locator(".msg-ai .prose-sm em").textContent()).toBe("(остановлено)");
  expect(await page.locator(".live-panel").count()).toBe(0);
  expect((await shownMessages(page)).map((m) => m.author)).toEqual(["Вы", "MORVANE"]);
});

test.each<[string, () => void, string | RegExp]>([
  [
    "an error event in the middle of the answer",
    () =>
      env.service.scriptStream({
        steps: [
          { events: [{ type: "token", text: "часть ответа" }] },
          { events: [{ type: "error", text: "Сбой агента" }, { type: "token", text: "после ошибки" }] },
        ],
      }),
    "Ошибка: Сбой агента",
  ],
  [
    "an HTTP failure",
    () => env.service.scriptReply({ method: "POST", path: STREAM_PATH, status: 500, text: "internal boom" }),
    "Ошибка: Чат: 500 internal boom",
  ],
  [
    "a connection that breaks before any text",
    () => env.service.scriptStream({ steps: [{ events: [{ type: "status", text: "думаю" }] }, { destroy: true } as BodyStep] }),
    /^Ошибка: \S/,
  ],
])("%s ends the reply as a failure: no partial answer is kept, the error is shown and stored", async (_name, script, expected) => {
  const user = env.addUser();
  script();
  const page = await openChat(env, user);
  await send(page, "вопрос");
  await expect.poll(async () => (await storedShown(page)).length).toBe(2);
  await replyEnded(page);
  // A status that came before the break stays in the reply bubble below, as any live state does.
  const shown = await storedShown(page);
  expect(shown.map((m) => m.author)).toEqual(["Вы", "MORVANE"]);
  expect(shown[1].text).toMatch(expected);
  const stored = (await storedMessages(page, user, await activeChatId(page, user))) as { role: string; text: string }[];
  expect(stored).toEqual([{ role: "user", text: "вопрос" }, { role: "assistant", text: shown[1].text }]);
});

test("a reply with neither tokens nor a done text adds no message; its plan stays below the list", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      {
        events: [
          { type: "plan", items: [{ index: 1, title: "Проверить", status: "done" }, { index: 2, title: "Решить", status: "active" }, { index: 3, title: "Ждать", status: "" }] },
          { type: "thinking", text: "первая мысль" },
          { type: "done" },
        ],
      },
    ],
  });
  const page = await openChat(env, user);
  await send(page, "только план");
  await replyEnded(page);
  expect(await storedMessages(page, user, await activeChatId(page, user))).toEqual([{ role: "user", text: "только план" }]);
  expect(await shownMessages(page)).toEqual([
    { author: "Вы", text: "только план" },
    { author: "", text: "" },
  ]);
  expect(await page.locator(".live-plan-head").textContent()).toBe("План · 1 / 3");
  expect(await page.locator(".live-plan-item").allTextContents()).toEqual(["✓1. Проверить", "→2. Решить", "○3. Ждать"]);
  expect(await page.locator(".live-thinking").getAttribute("open")).toBeNull();
});

test("the reasoning stays open while it grows, and the done text replaces the tokens", async () => {
  const user = env.addUser();
  env.service.scriptStream({
    steps: [
      { events: [{ type: "thinking", text: "думаю" }, { type: "token", text: "черновик" }] },
      { hold: "open" },
      { events: [{ type: "thinking", text: " дальше" }, { type: "done", text: "Итог" }] },
    ],
  });
  const page = await openChat(env, user);
  await send(page, "q");
  await page.locator(".live-thinking summary").click();
  await env.service.waitForHold("open");
  env.service.release("open");
  await replyEnded(page);
  expect(await page.locator(".live-thinking").getAttribute("open")).toBe("");
  expect(await page.locator(".live-thinking > div").textContent()).toBe("думаю дальше");
  expect((await storedShown(page)).at(-1)).toEqual({ author: "MORVANE", text: "Итог" });
});
