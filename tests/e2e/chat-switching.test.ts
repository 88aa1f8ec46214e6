import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E, type TestUser } from "./harness";
import {
  composer,
  localChats,
  openChat,
  railItem,
  replyEnded,
  send,
  sendButton,
  shownMessages,
  stopButton,
  storedMessages,
  storedShown,
} from "./chatPage";

const env = useE2E();

const A = [{ role: "user", text: "старый вопрос A" }, { role: "assistant", text: "старый ответ A" }] as const;
const B = [{ role: "user", text: "старый вопрос B" }, { role: "assistant", text: "старый **ответ** B" }] as const;

async function twoChats(): Promise<{ user: TestUser; page: Page }> {
  const user = env.addUser();
  // The service holds what the client holds, as it does for chats sent from here.
  const onService = (id: string, title: string, updated_at: number, messages: readonly { role: string; text: string }[]) =>
    env.service.addChat(user.email, { id, title, updated_at, messages: messages.map((m, i) => ({ role: m.role, content: m.text, timestamp: i + 1 })) });
  onService("chat-a", "Чат A", 2, A);
  onService("chat-b", "Чат B", 1, B);
  const page = await openChat(env, user, {
    local: localChats(user, [
      { id: "chat-a", title: "Чат A", updatedAt: 2000, messages: [...A] },
      { id: "chat-b", title: "Чат B", updatedAt: 1000, messages: [...B] },
    ]),
  });
  await expect.poll(() => storedShown(page)).toEqual([
    { author: "Вы", text: "старый вопрос A" },
    { author: "MORVANE", text: "старый ответ A" },
  ]);
  return { user, page };
}

function holdStream(sessionId: string, first: string, hold: string, rest: string) {
  env.service.scriptStream({
    sessionId,
    steps: [{ events: [{ type: "status", text: "работаю над " + sessionId }, { type: "token", text: first }] }, { hold }, { events: [{ type: "token", text: rest }, { type: "done" }] }],
  });
}

test("a reply that runs on after a chat switch lands in its own chat; the chat on screen shows only its own", async () => {
  const { user, page } = await twoChats();
  holdStream("desktop:chat-a", "Ответ для A", "a", " — конец");
  await send(page, "вопрос A");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("Ответ для A");

  await railItem(page, "Чат B").click();
  await expect.poll(() => shownMessages(page)).toEqual([
    { author: "Вы", text: "старый вопрос B" },
    { author: "MORVANE", text: "старый ответ B" },
  ]);
  expect(await page.locator(".live-panel").count()).toBe(0);
  expect(await sendButton(page).count()).toBe(1);

  env.service.scriptStream({ sessionId: "desktop:chat-b", steps: [{ events: [{ type: "token", text: "Ответ B" }, { type: "done" }] }] });
  await send(page, "вопрос B");
  await replyEnded(page);
  const shownB = [
    { author: "Вы", text: "старый вопрос B" },
    { author: "MORVANE", text: "старый ответ B" },
    { author: "Вы", text: "вопрос B" },
    { author: "MORVANE", text: "Ответ B" },
  ];
  await expect.poll(() => storedShown(page)).toEqual(shownB);

  const answered = page.waitForEvent("requestfinished", (r) => r.postData()?.includes("desktop:chat-a") === true);
  env.service.release("a");
  await answered;
  await expect.poll(() => storedMessages(page, user, "chat-a")).toEqual([...A, { role: "user", text: "вопрос A" }, { role: "assistant", text: "Ответ для A — конец" }]);
  expect(await storedShown(page)).toEqual(shownB);
  expect(await shownMessages(page)).toEqual(shownB);
  expect(await storedMessages(page, user, "chat-b")).toEqual([...B, { role: "user", text: "вопрос B" }, { role: "assistant", text: "Ответ B" }]);

  await railItem(page, "вопрос A").click();
  await expect.poll(async () => (await storedShown(page)).at(-1)).toEqual({ author: "MORVANE", text: "Ответ для A — конец" });
});

test("coming back to a chat whose reply still runs shows that reply again, with Stop", async () => {
  const { user, page } = await twoChats();
  holdStream("desktop:chat-a", "Начало", "a", " и конец");
  await send(page, "вопрос A");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("Начало");
  await railItem(page, "Чат B").click();
  await expect.poll(() => stopButton(page).count()).toBe(0);
  await railItem(page, "вопрос A").click();
  await expect.poll(async () => (await shownMessages(page)).at(-1)).toEqual({ author: "Печатает…", text: "Начало" });
  expect(await page.locator(".live-status").textContent()).toBe("работаю над desktop:chat-a");
  expect(await stopButton(page).count()).toBe(1);
  env.service.release("a");
  await replyEnded(page);
  await expect.poll(async () => (await storedShown(page)).at(-1)).toEqual({ author: "MORVANE", text: "Начало и конец" });
  expect(await storedMessages(page, user, "chat-a")).toEqual([...A, { role: "user", text: "вопрос A" }, { role: "assistant", text: "Начало и конец" }]);
});

test("a reply left running when the chat tab closes ends before the next send: both exchanges are kept", async () => {
  const { user, page } = await twoChats();
  holdStream("desktop:chat-a", "ответ", "first", " 1");
  await send(page, "первый");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("ответ");
  await page.locator(".mrv-mode-button", { hasText: "VPS" }).click();
  await page.locator(".mrv-mode-button", { hasText: "Чат" }).click();
  await page.locator(".composer textarea").waitFor();
  expect((await storedShown(page)).map((m) => m.text)).toEqual([...A.map((m) => m.text), "первый"]);
  env.service.release("first");
  await expect.poll(async () => ((await storedMessages(page, user, "chat-a")) as unknown[]).length).toBe(4);
  env.service.scriptStream({ sessionId: "desktop:chat-a", steps: [{ events: [{ type: "token", text: "ответ 2" }, { type: "done" }] }] });
  await send(page, "второй");
  await replyEnded(page);
  await expect.poll(async () => ((await storedMessages(page, user, "chat-a")) as { text: string }[]).slice(2).map((m) => m.text)).toEqual([
    "первый",
    "ответ 1",
    "второй",
    "ответ 2",
  ]);
});

test("back on the chat tab, a reply still running shows with Stop and a second send waits for it", async () => {
  const { user, page } = await twoChats();
  holdStream("desktop:chat-a", "ответ", "first", " 1");
  await send(page, "первый");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("ответ");
  await page.locator(".mrv-mode-button", { hasText: "VPS" }).click();
  await page.locator(".mrv-mode-button", { hasText: "Чат" }).click();
  await page.locator(".composer textarea").waitFor();
  await expect.poll(async () => (await shownMessages(page)).at(-1)).toEqual({ author: "Печатает…", text: "ответ" });
  expect(await stopButton(page).count()).toBe(1);
  await composer(page).fill("второй");
  await composer(page).press("Enter");
  expect(await composer(page).inputValue()).toBe("второй");

  env.service.release("first");
  await replyEnded(page);
  await expect.poll(async () => (await storedShown(page)).at(-1)).toEqual({ author: "MORVANE", text: "ответ 1" });
  env.service.scriptStream({ sessionId: "desktop:chat-a", steps: [{ events: [{ type: "token", text: "ответ 2" }, { type: "done" }] }] });
  await sendButton(page).click();
  await replyEnded(page);
  await expect.poll(async () => ((await storedMessages(page, user, "chat-a")) as { text: string }[]).slice(2).map((m) => m.text)).toEqual([
    "первый",
    "ответ 1",
    "второй",
    "ответ 2",
  ]);
  expect(env.service.requests({ method: "POST", path: "/api/v1/chat/stream" })).toHaveLength(2);
});

test("choosing a chat shows it at once, then its history from the service; a late history never lands on another chat", async () => {
  const user = env.addUser();
  env.service.addChat(user.email, {
    id: "srv",
    title: "С сервера",
    updated_at: 100,
    messages: [
      { id: "1", role: "user", content: "вопрос с сервера", timestamp: 1 },
      { id: "2", role: "assistant", content: "ответ с сервера", timestamp: 2 },
    ],
  });
  env.service.addChat(user.email, { id: "other", title: "Другой", updated_at: 200, messages: [{ id: "3", role: "user", content: "другое", timestamp: 1 }] });
  const page = await openChat(env, user);
  // The sync loaded the newest listed chat; the older one is known by its entry only.
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "другое" }]);

  env.service.scriptReply({ method: "GET", path: "/api/chats/srv", hold: "history", json: { id: "srv", history: { messages: [{ id: "9", role: "user", content: "поздняя история" }] } } });
  await railItem(page, "С сервера").click();
  await env.service.waitForHold("history");
  expect(await shownMessages(page)).toEqual([]);
  await railItem(page, "другое").click();
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "другое" }]);
  const late = page.waitForResponse((r) => r.url().endsWith("/api/chats/srv"));
  env.service.release("history");
  await (await late).finished();
  await expect.poll(() => storedMessages(page, user, "srv")).toEqual([{ role: "user", text: "поздняя история" }]);
  expect(await storedShown(page)).toEqual([{ author: "Вы", text: "другое" }]);

  await railItem(page, "поздняя история").click();
  await expect.poll(() => storedShown(page)).toEqual([
    { author: "Вы", text: "вопрос с сервера" },
    { author: "MORVANE", text: "ответ с сервера" },
  ]);
});
