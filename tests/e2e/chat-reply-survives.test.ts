// A reply that a working service keeps alive with bytes that carry no event
// is not given up, and a stopped or failed reply stays in the chat when the
// service's history, which does not hold it, is fetched again.

import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import type { BodyStep } from "../fake-service/index.js";
import { useE2E } from "./harness";
import { activeChatId, composer, openChat, railItem, replyEnded, send, shownMessages, stopButton, storedMessages, storedShown } from "./chatPage";

const env = useE2E();

test("comment lines and a partial line for longer than the stall time keep the reply alive, and its answer is stored", async () => {
  const user = env.addUser();
  // Each wait ends with bytes that complete no event; the page's clock moves 30 s a wait, 150 s in all.
  const quiet: BodyStep[] = [];
  for (let i = 0; i < 5; i++) quiet.push({ hold: `quiet-${i}` }, { text: i === 4 ? 'data: {"type":"token","text":"Ответ' : ": ping\n\n" });
  env.service.scriptStream({ steps: [...quiet, { text: ' после долгой работы"}\n\n' }, { events: [{ type: "done" }] }] });
  const context = await env.newContext();
  await context.clock.install();
  const page = await context.newPage();
  await page.goto(env.app.url + "/__harness/blank.html");
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, env.signedInStorage(user));
  await page.goto(env.appUrl);
  await composer(page).waitFor();
  await send(page, "долгая задача");
  for (let i = 0; i < 5; i++) {
    await env.service.waitForHold(`quiet-${i}`);
    await page.clock.fastForward(30_000);
    env.service.release(`quiet-${i}`);
  }
  await replyEnded(page);
  await expect.poll(async () => storedMessages(page, user, await activeChatId(page, user))).toEqual([
    { role: "user", text: "долгая задача" },
    { role: "assistant", text: "Ответ после долгой работы" },
  ]);
});

/** Opens the chat again from the rail, which fetches its history from the service, and waits for that history. */
async function refresh(page: Page, title: string, chatId: string): Promise<void> {
  const fetched = page.waitForResponse((r) => r.url().endsWith("/api/chats/" + chatId));
  await railItem(page, title).click();
  await (await fetched).finished();
}

test.each<[string, BodyStep[], (page: Page) => Promise<void>, string]>([
  ["stopped", [{ events: [{ type: "token", text: "Частичный ответ" }] }, { hold: "more" }], (page) => stopButton(page).click(), "Частичный ответ\n\n_(остановлено)_"],
  ["failed", [{ events: [{ type: "token", text: "часть" }, { type: "error", text: "Сбой агента" }] }], async () => undefined, "Ошибка: Сбой агента"],
])("a %s reply survives a refresh whose history ends with its question; a history with its own answer replaces it", async (_kind, steps, end, outcome) => {
  const user = env.addUser();
  env.service.scriptStream({ steps });
  const page = await openChat(env, user);
  await send(page, "вопрос без ответа");
  if (steps.some((step) => "hold" in step)) await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("Частичный ответ");
  await end(page);
  await replyEnded(page);
  const chatId = await activeChatId(page, user);
  const kept = [
    { role: "user", text: "вопрос без ответа" },
    { role: "assistant", text: outcome },
  ];
  await expect.poll(() => storedMessages(page, user, chatId)).toEqual(kept);
  // The service holds the question only.
  expect(env.service.chat(user.email, chatId)?.messages.map((m) => m.content)).toEqual(["вопрос без ответа"]);

  await refresh(page, "вопрос без ответа", chatId);
  await expect.poll(() => storedMessages(page, user, chatId)).toEqual(kept);
  expect((await storedShown(page)).map((m) => m.author)).toEqual(["Вы", "MORVANE"]);

  env.service.chat(user.email, chatId)?.messages.push({ id: "answer", role: "assistant", content: "Ответ сервиса", timestamp: Date.now() });
  await refresh(page, "вопрос без ответа", chatId);
  await expect.poll(() => storedMessages(page, user, chatId)).toEqual([kept[0], { role: "assistant", text: "Ответ сервиса" }]);
  await expect.poll(async () => (await storedShown(page)).at(-1)?.text).toBe("Ответ сервиса");
});
