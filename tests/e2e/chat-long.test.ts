import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { localChats, openChat, replyEnded, send, shownMessages, storedMessages, storedShown } from "./chatPage";

const env = useE2E();

// A long Markdown answer: many paragraphs, some of them headings and code.
function longAnswer(blocks: number, tag: string): string {
  const parts = [];
  for (let i = 0; i < blocks; i++) {
    if (i % 10 === 0) parts.push(`## ${tag} раздел ${i}`);
    else if (i % 10 === 5) parts.push("```\nconst x = " + i + ";\n```");
    else parts.push(`${tag} абзац ${i}: ` + "слово ".repeat(100).trim());
  }
  return parts.join("\n\n");
}

// How far the end marker (the list's last element) lies below the visible part of the list.
const below = (page: Page) =>
  page
    .locator(".chat-messages")
    .evaluate((node) => (node.lastElementChild as Element).getBoundingClientRect().bottom - node.getBoundingClientRect().bottom);

test("a long conversation opens at its end, a long answer ends there, and far messages are drawn when scrolled to", async () => {
  const user = env.addUser();
  const history = [];
  for (let i = 0; i < 30; i++) {
    history.push({ role: "user" as const, text: `вопрос ${i}` });
    history.push({ role: "assistant" as const, text: i % 5 === 0 ? longAnswer(40, `ответ${i}`) : `короткий ответ ${i}` });
  }
  const answer = longAnswer(120, "новый");
  const tokens = answer.match(/[\s\S]{1,300}/g) ?? [];
  env.service.scriptStream({ steps: [{ events: [...tokens.map((text) => ({ type: "token", text })), { type: "done" }] }], gapMs: 1 });
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: history }]) });
  await expect.poll(() => below(page)).toBeLessThan(30);

  await send(page, "длинно");
  await replyEnded(page);
  const last = page.locator(".chat-messages > .msg-ai").last();
  await expect.poll(() => last.locator(".msg-meta").textContent()).toBe("MORVANE");
  expect(await last.locator("h2").count()).toBe(12);
  // Settled at the very end, with the stored answer's last words in sight.
  await expect.poll(() => below(page)).toBeLessThan(30);
  await page.waitForTimeout(300);
  expect(await below(page)).toBeLessThan(30);
  expect(await last.getByText("новый абзац 119:").isVisible()).toBe(true);

  // The start of the conversation, far above, is there as text and laid out once in sight.
  const first = page.locator(".chat-messages > .msg-ai").first();
  await first.scrollIntoViewIfNeeded();
  await expect.poll(() => first.locator("h2").first().isVisible()).toBe(true);
  const box = await first.locator("h2").first().boundingBox();
  expect(box?.height ?? 0).toBeGreaterThan(10);
  expect(await first.locator("h2").count()).toBe(4);
});

test("an answer drawn as Markdown while it streams keeps its newest words in sight", async () => {
  const user = env.addUser();
  const answer = longAnswer(120, "поток");
  const tokens = answer.match(/[\s\S]{1,300}/g) ?? [];
  const half = Math.floor(tokens.length / 2);
  const first = tokens.slice(0, half).join("");
  const lastLabel = first.match(/поток абзац \d+:/g)?.at(-1) ?? "";
  const events = (part: string[]) => part.map((text) => ({ type: "token", text }));
  env.service.scriptStream({
    steps: [{ events: events(tokens.slice(0, half)) }, { hold: "half" }, { events: [...events(tokens.slice(half)), { type: "done" }] }],
    gapMs: 1,
  });
  const page = await openChat(env, user, {
    local: {
      ...localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]),
      mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown: true, fontScalePct: 100 }),
    },
  });

  // Looked at in the first frame that shows the last words so far: they are in sight there already.
  const drawnAt = page.evaluate(async (label) => {
    const list = document.querySelector(".chat-messages") as Element;
    const reply = () => list.lastElementChild?.previousElementSibling;
    while (!reply()?.textContent?.includes(label)) await new Promise((resolve) => requestAnimationFrame(resolve));
    return (list.lastElementChild as Element).getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;
  }, lastLabel);
  await send(page, "по частям");
  await env.service.waitForHold("half");
  expect(await drawnAt).toBeLessThan(30);
  const reply = page.locator(".chat-messages > .msg-ai").last();
  expect(await reply.locator(".msg-meta").textContent()).toBe("Печатает…");
  expect(await reply.locator("h2").count()).toBe((first.match(/^## /gm) ?? []).length);
  env.service.release("half");
  await replyEnded(page);
  await expect.poll(() => below(page)).toBeLessThan(30);
});

test("an answer whose drawing is still catching up with its text when it ends is followed to its last words", async () => {
  const user = env.addUser();
  // Far more text at once than a frame parses: the drawing goes on over many frames after the end.
  const answer = longAnswer(400, "догоняет");
  const tokens = answer.match(/[\s\S]{1,20000}/g) ?? [];
  env.service.scriptStream({ steps: [{ events: [...tokens.map((text) => ({ type: "token", text })), { type: "done" }] }] });
  const page = await openChat(env, user, {
    local: {
      ...localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]),
      mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown: true, fontScalePct: 100 }),
    },
  });

  // A slow machine: the drawing takes its slices over longer frames.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 6 });
  await send(page, "сразу всё");
  await replyEnded(page);
  const last = page.locator(".chat-messages > .msg-ai").last();
  await expect.poll(() => last.getByText("догоняет абзац 399:").count()).toBe(1);
  await expect.poll(() => below(page)).toBeLessThan(30);
  await page.waitForTimeout(300);
  expect(await below(page)).toBeLessThan(30);
  expect(await last.getByText("догоняет абзац 399:").isVisible()).toBe(true);
});

// The last heading of the reply, noted while it streams, and where it is later: in which bubble, and whether still on the page.
const noteLastHeading = (page: Page) =>
  page.evaluate(() => {
    (window as unknown as { noted: Element }).noted = [...document.querySelectorAll(".chat-messages > .msg-ai h2")].at(-1) as Element;
  });
const notedHeading = (page: Page) =>
  page.evaluate(() => {
    const noted = (window as unknown as { noted: Element }).noted;
    return { onPage: noted.isConnected, author: noted.closest(".msg-ai")?.querySelector(":scope > .msg-meta")?.textContent ?? null };
  });

test.each([
  { name: "alone", live: [], kept: true },
  { name: "with a plan, which stays below it", live: [{ type: "plan", items: [{ index: 1, title: "Разбор", status: "done" }], completed: 1, total: 1 }], kept: false },
])("an answer drawn as Markdown while it streams is stored in the elements it was drawn with ($name)", async ({ live, kept }) => {
  const user = env.addUser();
  const answer = longAnswer(120, "поток");
  // Stored trimmed, as answers are.
  const tokens = (answer + "\n\n").match(/[\s\S]{1,300}/g) ?? [];
  const events = (part: string[]) => part.map((text) => ({ type: "token", text }));
  env.service.scriptStream({
    steps: [{ events: [...live, ...events(tokens)] }, { hold: "end" }, { events: [{ type: "done" }] }],
    gapMs: 1,
  });
  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "Второй ответ." }, { type: "done" }] }] });
  const page = await openChat(env, user, {
    local: {
      ...localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]),
      mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown: true, fontScalePct: 100 }),
    },
  });

  await send(page, "длинно");
  await env.service.waitForHold("end");
  await expect.poll(() => page.locator(".chat-messages > .msg-ai h2").count()).toBe(12);
  await noteLastHeading(page);
  env.service.release("end");
  await replyEnded(page);
  await expect.poll(async () => (await storedShown(page)).length).toBe(2);
  // Alone, the reply's own elements are the stored answer; beside a live panel, the answer is drawn anew above it.
  expect(await notedHeading(page)).toEqual(kept ? { onPage: true, author: "MORVANE" } : { onPage: false, author: null });
  const shown = await shownMessages(page);
  expect(shown.map((m) => m.author)).toEqual(kept ? ["Вы", "MORVANE"] : ["Вы", "MORVANE", ""]);
  expect(shown[1].text.replace(/\s+/g, " ")).toContain("поток абзац 119: слово");
  expect(await page.locator(".chat-messages > .msg-ai").first().locator("h2").count()).toBe(12);
  await expect.poll(() => below(page)).toBeLessThan(30);

  // The next exchange comes after it, and it stays as it was.
  await send(page, "ещё");
  await replyEnded(page);
  await expect.poll(async () => (await storedShown(page)).map((m) => m.author)).toEqual(["Вы", "MORVANE", "Вы", "MORVANE"]);
  const stored = await storedShown(page);
  expect(stored[2].text).toBe("ещё");
  expect(stored[3].text).toBe("Второй ответ.");
  if (kept) expect(await notedHeading(page)).toEqual({ onPage: true, author: "MORVANE" });
  expect((await storedMessages(page, user, "c")) as { text: string }[]).toMatchObject([{ text: "длинно" }, { text: answer }, { text: "ещё" }, { text: "Второй ответ." }]);
  await expect.poll(() => below(page)).toBeLessThan(30);
});

test("bubbles keep their places: short ones fit their text, the user's at the right, 14 px apart", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, {
    local: localChats(user, [
      {
        id: "c",
        updatedAt: 1,
        messages: [
          { role: "user", text: "вопрос" },
          { role: "assistant", text: "ответ" },
          { role: "assistant", text: "длинный ответ ".repeat(200) },
        ],
      },
    ]),
  });
  const boxes = await page.locator(".chat-messages").evaluate((list) => {
    const content = list.getBoundingClientRect();
    const style = getComputedStyle(list);
    const left = content.left + parseFloat(style.paddingLeft);
    const right = content.right - parseFloat(style.paddingRight) - ((list as HTMLElement).offsetWidth - list.clientWidth);
    const width = right - left;
    return [...list.querySelectorAll(":scope > .msg-user, :scope > .msg-ai")].map((node) => {
      const r = node.getBoundingClientRect();
      return { left: r.left - left, right: right - r.right, top: r.top, bottom: r.bottom, width: r.width, full: Math.min(820, width) };
    });
  });
  const [question, short, long] = boxes;
  expect(question.right).toBeCloseTo(0, 0);
  expect(question.left).toBeGreaterThan(100);
  expect(short.left).toBeCloseTo(0, 0);
  expect(short.width).toBeLessThan(200);
  expect(long.width).toBeCloseTo(long.full, 0);
  expect(short.top - question.bottom).toBeCloseTo(14, 0);
  expect(long.top - short.bottom).toBeCloseTo(14, 0);
});

test("a very long answer is drawn whole soon after it ends, without moving the view off its end", async () => {
  const user = env.addUser();
  const answer = longAnswer(400, "длинный");
  const tokens = answer.match(/[\s\S]{1,600}/g) ?? [];
  env.service.scriptStream({ steps: [{ events: [...tokens.map((text) => ({ type: "token", text })), { type: "done" }] }], gapMs: 1 });
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]) });

  await send(page, "очень длинно");
  await replyEnded(page);
  const last = page.locator(".chat-messages > .msg-ai").last();
  await expect.poll(() => last.locator(".msg-meta").textContent()).toBe("MORVANE");
  expect(await last.locator("h2").count()).toBe(40);
  // Every part is laid out in the end, while the view stays where the answer ends.
  await expect.poll(() => page.locator("[data-held]").count()).toBe(0);
  await page.waitForTimeout(300);
  expect(await below(page)).toBeLessThan(30);
  expect(await last.getByText("длинный абзац 399:").isVisible()).toBe(true);
  const text = await last.locator(".prose-sm").evaluate((node) => node.textContent ?? "");
  expect(text).toContain("длинный абзац 1:");
  expect(text).toContain("длинный абзац 398:");

  const top = last.locator("h2").first();
  await top.scrollIntoViewIfNeeded();
  await expect.poll(() => top.isVisible()).toBe(true);
  expect((await top.boundingBox())?.height ?? 0).toBeGreaterThan(10);
});

test("far parts of long stored answers scrolled to are drawn before those still out of sight", async () => {
  const user = env.addUser();
  const history = [];
  for (let i = 0; i < 8; i++) {
    history.push({ role: "user" as const, text: `вопрос ${i}` });
    history.push({ role: "assistant" as const, text: longAnswer(200, `ответ${i}`) });
  }
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: history }]) });
  const top = page.locator(".chat-messages > .msg-ai").first().locator("h2").first();
  await page.locator(".chat-messages").evaluate((list) => list.scrollTo({ top: 0 }));
  await expect.poll(() => top.isVisible()).toBe(true);
  expect((await top.boundingBox())?.height ?? 0).toBeGreaterThan(10);
  // Parts between the top and the end wait their turn; all are drawn in the end.
  expect(await page.locator("[data-held]").count()).toBeGreaterThan(0);
  await expect.poll(() => page.locator("[data-held]").count(), { timeout: 30_000 }).toBe(0);
});
