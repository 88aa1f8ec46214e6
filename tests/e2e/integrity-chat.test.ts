// The chat keeps the user's words: late answers of the service never overwrite
// what was sent, nor land under another sign-in; broken stored data is
// skipped; a cut or wrong stream keeps what arrived and says what happened.

import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { signInWithCard, storageOf, useE2E, type TestUser } from "./harness";
import {
  composer,
  localChats,
  openChat,
  railItem,
  replyEnded,
  send,
  shownMessages,
  storedMessages,
  storedShown,
  STREAM_PATH,
} from "./chatPage";

const env = useE2E();

const OLD = [
  { role: "user", text: "старый вопрос" },
  { role: "assistant", text: "старый ответ" },
] as const;

/** A chat the service and the client both hold. */
async function chatOnBothSides(user: TestUser, id = "c1"): Promise<Page> {
  env.service.addChat(user.email, {
    id,
    title: "Общий",
    messages: OLD.map((m, i) => ({ id: "m" + i, role: m.role, content: m.text, timestamp: i + 1 })),
  });
  const page = await openChat(env, user);
  await expect.poll(() => storedShown(page)).toEqual([
    { author: "Вы", text: "старый вопрос" },
    { author: "MORVANE", text: "старый ответ" },
  ]);
  return page;
}

/** The next fetch of the chat waits at the hold and then gives the service's copy as it was before any send. */
function holdOldCopy(id: string, hold: string) {
  env.service.scriptReply({
    method: "GET",
    path: "/api/chats/" + id,
    hold,
    json: { id, history: { messages: OLD.map((m, i) => ({ id: "m" + i, role: m.role, content: m.text, timestamp: i + 1 })) } },
  });
}

test.each([
  ["after the reply ended", false],
  ["while the reply still runs", true],
])("a refresh that lands %s keeps the question and the answer", async (_name, duringReply) => {
  const user = env.addUser();
  const page = await chatOnBothSides(user);
  holdOldCopy("c1", "old");
  if (duringReply) {
    env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "Новый " }] }, { hold: "reply" }, { events: [{ type: "token", text: "ответ" }, { type: "done" }] }] });
  } else {
    env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "Новый ответ" }, { type: "done" }] }] });
  }
  await railItem(page, "старый вопрос").click();
  await env.service.waitForHold("old");
  await send(page, "новый вопрос");
  const answered = () => page.waitForResponse((r) => r.url().endsWith("/api/chats/c1"));
  if (duringReply) {
    await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toMatch(/^Новый/);
    const landed = answered();
    env.service.release("old");
    await (await landed).finished();
    expect((await storedShown(page)).map((m) => m.text)).toEqual(["старый вопрос", "старый ответ", "новый вопрос"]);
    env.service.release("reply");
  } else {
    await replyEnded(page);
    const landed = answered();
    env.service.release("old");
    await (await landed).finished();
  }
  const all = [...OLD, { role: "user", text: "новый вопрос" }, { role: "assistant", text: "Новый ответ" }];
  await expect.poll(() => storedMessages(page, user, "c1")).toEqual(all);
  await expect.poll(() => storedShown(page)).toEqual(all.map((m) => ({ author: m.role === "user" ? "Вы" : "MORVANE", text: m.text })));
});

test.each([
  ["a plain sign-out", false],
  ["another user signing in meanwhile", true],
])("a chat refresh that lands after %s writes nothing", async (_name, otherSignsIn) => {
  const anna = env.addUser();
  const boris = env.addUser();
  const page = await chatOnBothSides(anna, "anna-chat");
  env.service.scriptReply({
    method: "GET",
    path: "/api/chats/anna-chat",
    hold: "late",
    json: { id: "anna-chat", history: { messages: [{ id: "s", role: "user", content: "тайна Анны", timestamp: 9 }] } },
  });
  await railItem(page, "старый вопрос").click();
  await env.service.waitForHold("late");
  await page.getByRole("button", { name: "Выйти", exact: true }).click();
  await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
  if (otherSignsIn) {
    await signInWithCard(page, env.service.url, boris);
    await page.locator(".composer textarea").waitFor();
  }
  env.service.release("late");
  const [late] = env.service.requests({ method: "GET", path: "/api/chats/anna-chat" }).slice(-1);
  await expect.poll(() => late.finished || late.aborted).toBe(true);
  // One more round trip of the page after the answer was handed over.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  const stored = await storageOf(page, "local");
  expect(Object.keys(stored).filter((key) => key.includes("anonymous") || key.includes(String(anna.user_id)))).toEqual([]);
  expect(Object.values(stored).join("\n")).not.toMatch(/тайна Анны|старый вопрос/);
  if (otherSignsIn) expect(await shownMessages(page)).toEqual([]);
  expect(env.pageErrors(page)).toEqual([]);
});

test.each<[string, Record<string, unknown>[] | null, unknown[] | null]>([
  ["an index entry that is null", [null as never], null],
  ["an index entry with a number for its id", [{ id: 7, title: "число", updatedAt: 5 }], null],
  ["an index entry without a text title", [{ id: "no-title", title: null, updatedAt: 5 }], null],
  ["a message that is null", null, [null]],
  ["a message whose role is no text", null, [{ role: 1, text: "роль-число" }]],
  ["a message without a text", null, [{ role: "user" }]],
])("%s is skipped: the shell shows the good data and a send writes the list without it", async (_name, badEntries, badMessages) => {
  const user = env.addUser();
  const local = localChats(user, [{ id: "good", title: "Хороший чат", updatedAt: 10, messages: [{ role: "user", text: "живой вопрос" }] }]);
  const indexKey = `mrv_chat_index:${user.user_id}`;
  const messagesKey = `mrv_msg_${user.user_id}:good`;
  if (badEntries !== null) local[indexKey] = JSON.stringify([...badEntries, ...JSON.parse(local[indexKey])]);
  if (badMessages !== null) local[messagesKey] = JSON.stringify([...badMessages, ...JSON.parse(local[messagesKey])]);
  const page = await openChat(env, user, { local });
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "живой вопрос" }]);
  expect(await railItem(page, "Хороший чат").count()).toBe(1);

  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "ответ" }, { type: "done" }] }] });
  await send(page, "ещё");
  await replyEnded(page);
  await expect.poll(() => storedMessages(page, user, "good")).toEqual([
    { role: "user", text: "живой вопрос" },
    { role: "user", text: "ещё" },
    { role: "assistant", text: "ответ" },
  ]);
  const index = JSON.parse((await storageOf(page, "local"))[indexKey]) as unknown[];
  expect(index.every((entry) => typeof entry === "object" && entry !== null && typeof (entry as { id: unknown }).id === "string")).toBe(true);
  expect(index.map((entry) => (entry as { id: string }).id)).toEqual(["good"]);
  expect(env.pageErrors(page)).toEqual([]);
});

test.each<[string, () => void, string]>([
  [
    "a connection cut mid-answer",
    () => env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "Пришедшая часть" }] }, { hold: "cut" }, { destroy: true }] }),
    "^Пришедшая часть\\n\\nОшибка: \\S",
  ],
  [
    "a stream that ends without its done event",
    () => env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "Пришедшая часть" }] }, { hold: "cut" }] }),
    "^Пришедшая часть\\n\\n_\\(ответ прерван\\)_$",
  ],
  [
    "an HTML page answered with 200",
    () => env.service.scriptStream({ headers: { "Content-Type": "text/html; charset=utf-8" }, steps: [{ text: "<html><body>Вход в прокси</body></html>" }] }),
    "^Ошибка: сервер ответил не потоком событий \\(text/html\\)\\. Проверьте URL API\\.$",
  ],
  [
    "an event stream with no event in it",
    () => env.service.scriptStream({ steps: [{ text: "hello\n\n" }] }),
    "^Ошибка: сервер не прислал ни одного события\\. Проверьте URL API\\.$",
  ],
])("%s keeps what arrived and says so, on screen and in storage", async (name, script, expected) => {
  const user = env.addUser();
  script();
  const page = await openChat(env, user);
  await send(page, "вопрос");
  if (name.startsWith("a connection") || name.startsWith("a stream")) {
    await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("Пришедшая часть");
    env.service.release("cut");
  }
  await replyEnded(page);
  const chatId = (await storageOf(page, "local"))[`mrv_active_chat:${user.user_id}`];
  await expect.poll(async () => ((await storedMessages(page, user, chatId)) as unknown[]).length).toBe(2);
  const [question, answer] = (await storedMessages(page, user, chatId)) as { role: string; text: string }[];
  expect(question).toEqual({ role: "user", text: "вопрос" });
  expect(answer.role).toBe("assistant");
  expect(answer.text).toMatch(new RegExp(expected));
  // Stored first, drawn at the next render: on a slow machine that comes a while later.
  await expect.poll(async () => (await storedShown(page)).map((m) => m.author)).toEqual(["Вы", "MORVANE"]);
  const shown = await storedShown(page);
  expect(shown[1].text).toContain(answer.text.startsWith("Ошибка") ? answer.text : "Пришедшая часть");
});

test("the service records the question when the stream starts, also for a reply that is stopped", async () => {
  const user = env.addUser();
  env.service.scriptStream({ steps: [{ hold: "never" }] });
  const page = await openChat(env, user);
  await send(page, "вопрос до ответа");
  await env.service.waitForHold("never");
  const chatId = (await storageOf(page, "local"))[`mrv_active_chat:${user.user_id}`];
  expect(env.service.chat(user.email, chatId)?.messages.map((m) => [m.role, m.content])).toEqual([["user", "вопрос до ответа"]]);
  await page.getByRole("button", { name: "Стоп", exact: true }).click();
  await replyEnded(page);
  expect(env.service.chat(user.email, chatId)?.messages).toHaveLength(1);
  expect(await composer(page).inputValue()).toBe("");
  expect(env.service.requests({ method: "POST", path: STREAM_PATH })).toHaveLength(1);
});
