import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { localChats, openChat, railItem, replyEnded, send, storedMessages, storedShown } from "./chatPage";

const env = useE2E();

const NOTE = "Сообщение не удалось отобразить, показан его исходный текст.";
const MARKDOWN_ON = { mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown: true, fontScalePct: 100 }) };

const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => "  ".repeat(i) + `- пункт ${i}`).join("\n");
const table = (rows: number, columns: number) =>
  [
    "|" + " h |".repeat(columns),
    "|" + "---|".repeat(columns),
    ...Array.from({ length: rows }, (_, r) => "|" + Array.from({ length: columns }, (_, c) => ` ${r * columns + c} |`).join("")),
  ].join("\n");

// Each short to write and, drawn as Markdown, a stack overflow or seconds of parsing.
const HOSTILE: [string, string, string][] = [
  ["a quote 20,000 deep", ">".repeat(20000) + " deep", ">>>> deep"],
  ["a list nested 300 deep", nestedList(300), "- пункт 299"],
  ["list items 5,000 deep on one line", "- ".repeat(5000) + "x", "- - x"],
  ["a table of 400 rows and 50 columns", table(400, 50), "| 19999 |"],
  ["emphasis delimiters 30,000 times", "*a".repeat(30000), "*a*a*a"],
];

const streamed = (text: string) => {
  const tokens = text.match(/[\s\S]{1,2000}/g) ?? [];
  env.service.scriptStream({ steps: [{ events: [...tokens.map((t) => ({ type: "token", text: t })), { type: "done" }] }], gapMs: 1 });
};

const lastAgent = (page: Page) => page.locator(".chat-messages .msg-ai").last();

test.each(HOSTILE)("%s: streamed, stored and opened again, it is drawn as its text and the app stays", async (_, text, end) => {
  const user = env.addUser();
  streamed(text);
  const page = await openChat(env, user, {
    local: { ...MARKDOWN_ON, ...localChats(user, [{ id: "c", updatedAt: 2, messages: [] }, { id: "other", title: "Другой", updatedAt: 1, messages: [{ role: "user", text: "привет" }] }]) },
  });
  await send(page, "покажи");
  await replyEnded(page);
  await expect.poll(() => lastAgent(page).innerText()).toContain(end);

  // Opened again: from the rail, and after a restart of the page.
  await railItem(page, "Другой").click();
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "привет" }]);
  await railItem(page, "покажи").click();
  await expect.poll(() => lastAgent(page).innerText()).toContain(end);
  await page.reload();
  await expect.poll(() => lastAgent(page).innerText()).toContain(end);
  expect(await page.locator(".chat-messages blockquote, .chat-messages table, .chat-messages em").count()).toBe(0);
  expect(env.pageErrors(page)).toEqual([]);
});

// A page in which drawing a <strong> fails, as a fault of the renderer would.
const strongFails = `
  const create = Document.prototype.createElement;
  Document.prototype.createElement = function (name, options) {
    if (String(name).toLowerCase() === "strong") throw new Error("drawing failed");
    return create.call(this, name, options);
  };
`;

test("a message that fails to draw shows its text with a note; the others are drawn and the app goes on", async () => {
  const user = env.addUser();
  const messages = [
    { role: "user" as const, text: "первый" },
    { role: "assistant" as const, text: "Ответ с **жирным** словом" },
    { role: "user" as const, text: "второй" },
    { role: "assistant" as const, text: "Ответ с *курсивом*" },
  ];
  const page = await openChat(env, user, { local: { ...MARKDOWN_ON, ...localChats(user, [{ id: "c", updatedAt: 1, messages }]) }, initScripts: [strongFails] });
  const agents = page.locator(".chat-messages .msg-ai");
  await expect.poll(() => agents.nth(0).innerText()).toBe(`MORVANE\n${NOTE}\nОтвет с **жирным** словом`);
  expect(await agents.nth(1).locator("em").textContent()).toBe("курсивом");

  // A reply that fails to draw as it streams is shown as its text too, and so is its stored answer.
  streamed("Новый **ответ** целиком");
  await send(page, "третий");
  await replyEnded(page);
  await expect.poll(() => lastAgent(page).innerText()).toBe(`MORVANE\n${NOTE}\nНовый **ответ** целиком`);
  const stored = (await storedMessages(page, user, "c")) as { role: string }[];
  expect(stored.map((m) => m.role)).toEqual(["user", "assistant", "user", "assistant", "user", "assistant"]);
  await expect.poll(() => page.locator(".composer textarea").isEditable()).toBe(true);
});

// Stand-ins for the parsing worker: one that never answers, one that fails on its first text.
const workers: [string, string][] = [
  ["hangs", `window.Worker = class { postMessage() {} terminate() {} addEventListener() {} };`],
  [
    "fails",
    `window.Worker = class {
      postMessage() { setTimeout(() => this.onerror?.(new ErrorEvent("error", { message: "worker failed" }))); }
      terminate() {}
      addEventListener() {}
    };`,
  ],
];

const paragraphs = (count: number, words = 40) =>
  Array.from({ length: count }, (_, i) => `Абзац ${i} с **выделением** и \`кодом\`. ` + "слово ".repeat(words)).join("\n\n");

test.each(workers)("a parsing worker that %s leaves no answer undrawn", async (_, worker) => {
  const user = env.addUser();
  // Within one part of the list, so that every block of it is on the page.
  const answer = paragraphs(40, 25);
  streamed(answer);
  const page = await openChat(env, user, { local: { ...MARKDOWN_ON, ...localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]) }, initScripts: [worker] });
  await send(page, "длинно");
  await replyEnded(page);
  await expect.poll(() => lastAgent(page).locator("strong").count()).toBe(40);
  await page.reload();
  await expect.poll(() => lastAgent(page).locator("strong").count()).toBe(40);
});

// A long answer is drawn in parts, whose blocks wait for their trees from the worker drawn as text.
test.each(workers)("a parsing worker that %s leaves no part of a long answer drawn as its text", async (_, worker) => {
  const user = env.addUser();
  streamed(paragraphs(500));
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]), initScripts: [worker] });
  await send(page, "длинно");
  await replyEnded(page);
  const end = page.locator(".chat-messages .msg-part-last");
  await expect.poll(() => end.getByText("Абзац 499 с").isVisible()).toBe(true);
  await expect.poll(() => end.innerText()).not.toContain("**");
  expect(await end.locator("strong").last().textContent()).toBe("выделением");
});
