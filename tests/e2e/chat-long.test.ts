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

// The list scrolled to its top or its end as by the user's wheel.
const wheelTo = (page: Page, to: "top" | "end") =>
  page.locator(".chat-messages").evaluate((list, where) => {
    list.dispatchEvent(new WheelEvent("wheel", { bubbles: true }));
    list.scrollTo({ top: where === "top" ? 0 : list.scrollHeight });
  }, to);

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
  // The stored answer in place of the reply, drawn as Markdown in parts of one bubble.
  await expect.poll(() => page.getByText("Печатает…").count()).toBe(0);
  const last = page.locator(".chat-messages .msg-ai").last();
  await expect.poll(() => last.evaluate((node) => node.classList.contains("msg-part-last"))).toBe(true);
  await expect.poll(() => last.locator("p").count()).toBeGreaterThan(0);
  // Settled at the very end, with the stored answer's last words in sight.
  await expect.poll(() => below(page)).toBeLessThan(30);
  await page.waitForTimeout(300);
  expect(await below(page)).toBeLessThan(30);
  expect(await last.getByText("новый абзац 119:").isVisible()).toBe(true);

  // Only the messages near the view are on the page.
  expect(await page.locator(".chat-messages .msg-user, .chat-messages .msg-ai").count()).toBeLessThan(30);

  // The start of the conversation, far above, is drawn once scrolled to.
  await wheelTo(page, "top");
  const firstHeading = page.getByRole("heading", { name: "ответ0 раздел 0", exact: true });
  await expect.poll(() => firstHeading.isVisible()).toBe(true);
  expect((await firstHeading.boundingBox())?.height ?? 0).toBeGreaterThan(10);
  const first = page.locator(".chat-messages .msg-ai", { has: firstHeading });
  expect(await first.locator(":scope > .msg-meta").textContent()).toBe("MORVANE");
  expect(await first.getByText("ответ0 абзац 1:").count()).toBe(1);
  expect(await page.locator(".chat-messages .msg-user").first().textContent()).toContain("вопрос 0");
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
    const reply = () => [...list.querySelectorAll(".msg-ai")].at(-1);
    while (!reply()?.textContent?.includes(label)) await new Promise((resolve) => requestAnimationFrame(resolve));
    return (list.lastElementChild as Element).getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;
  }, lastLabel);
  await send(page, "по частям");
  await env.service.waitForHold("half");
  expect(await drawnAt).toBeLessThan(30);
  expect(await page.getByText("Печатает…").count()).toBe(1);
  // Each finished block in sight is drawn as Markdown once the worker has parsed it, while the stream still waits.
  const list = page.locator(".chat-messages");
  await expect.poll(() => list.evaluate((node) => node.textContent?.includes("## "))).toBe(false);
  expect(await list.locator("h2").count()).toBeGreaterThan(0);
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
  const last = page.locator(".chat-messages .msg-ai").last();
  // Its stored answer, in parts: the reply bubble before it shows the same words.
  await expect.poll(() => page.locator(".chat-messages .msg-ai.msg-part-last").getByText("догоняет абзац 399:").count()).toBe(1);
  await expect.poll(() => below(page)).toBeLessThan(30);
  await page.waitForTimeout(300);
  expect(await below(page)).toBeLessThan(30);
  expect(await last.getByText("догоняет абзац 399:").isVisible()).toBe(true);
});

// The last heading and the paragraph before the last of the reply, noted while it streams, and whether they are still on the page later.
const noteDrawn = (page: Page, before: string) =>
  page.evaluate((before) => {
    const list = document.querySelector(".chat-messages") as Element;
    const heading = [...list.querySelectorAll("h2")].at(-1) as Element;
    const paragraph = [...list.querySelectorAll("p")].find((p) => p.textContent?.startsWith(before)) as Element;
    (window as unknown as { noted: Element[] }).noted = [heading, paragraph];
  }, before);
const notedOnPage = (page: Page) => page.evaluate(() => (window as unknown as { noted: Element[] }).noted.map((node) => node.isConnected));

test.each([
  { name: "alone", blocks: 120, live: [], kept: true },
  // Drawn in one part.
  { name: "short, alone", blocks: 8, live: [], kept: true },
  { name: "with a plan, which stays below it", blocks: 120, live: [{ type: "plan", items: [{ index: 1, title: "Разбор", status: "done" }], completed: 1, total: 1 }], kept: false },
])("an answer drawn as Markdown while it streams is stored in the elements it was drawn with ($name)", async ({ blocks, live, kept }) => {
  const user = env.addUser();
  const answer = longAnswer(blocks, "поток");
  const lastWords = `поток абзац ${blocks - 1}:`;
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
  // The whole reply drawn, its finished blocks in sight as Markdown.
  const list = page.locator(".chat-messages");
  await expect.poll(() => list.evaluate((node, last) => (node.textContent ?? "").includes(last) && !node.textContent?.includes("## "), lastWords)).toBe(true);
  await noteDrawn(page, `поток абзац ${blocks - 2}:`);
  env.service.release("end");
  await replyEnded(page);
  await expect.poll(() => page.getByText("Печатает…").count()).toBe(0);
  await expect.poll(async () => ((await storedMessages(page, user, "c")) as unknown[] | undefined)?.length).toBe(2);
  // The answer ends the list, or comes just before the bubble of the live panel, once stored: a frame or more after the label goes.
  const ending = async () =>
    (await shownMessages(page)).slice(kept ? -1 : -2).map((m) => m.text.replace(/\s+/g, " ").includes(lastWords + " слово"));
  await expect.poll(ending).toEqual(kept ? [true] : [true, false]);
  // Alone, the reply's own elements are the stored answer; beside a live panel, the answer is drawn anew above it.
  expect(await notedOnPage(page)).toEqual([kept, kept]);
  if (!kept) expect(await page.locator(".chat-messages .msg-ai").last().textContent()).toContain("Разбор");
  await expect.poll(() => below(page)).toBeLessThan(30);

  // The next exchange comes after it, and it stays as it was.
  await send(page, "ещё");
  await replyEnded(page);
  await expect.poll(async () => (await storedShown(page)).slice(-2)).toEqual([
    { author: "Вы", text: "ещё" },
    { author: "MORVANE", text: "Второй ответ." },
  ]);
  if (kept) expect((await notedOnPage(page))[1]).toBe(true);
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
  await wheelTo(page, "top");
  const boxes = await page.locator(".chat-messages").evaluate(async (list) => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const content = list.getBoundingClientRect();
    const style = getComputedStyle(list);
    const left = content.left + parseFloat(style.paddingLeft);
    const right = content.right - parseFloat(style.paddingRight) - ((list as HTMLElement).offsetWidth - list.clientWidth);
    const width = right - left;
    return [...list.querySelectorAll(".msg-user, .msg-ai")].map((node) => {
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

test("a very long answer is drawn soon after it ends, without moving the view off its end, and its start is drawn when scrolled to", async () => {
  const user = env.addUser();
  const answer = longAnswer(400, "длинный");
  const tokens = answer.match(/[\s\S]{1,600}/g) ?? [];
  env.service.scriptStream({ steps: [{ events: [...tokens.map((text) => ({ type: "token", text })), { type: "done" }] }], gapMs: 1 });
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]) });

  await send(page, "очень длинно");
  await replyEnded(page);
  const last = page.locator(".chat-messages .msg-ai").last();
  // The stored answer, drawn in parts of one bubble, the reply bubble's label gone with it. The reply
  // bubble shows the same words until the answer is stored, which on a busy machine takes seconds.
  await expect.poll(() => page.getByText("Печатает…").count()).toBe(0);
  await expect.poll(() => page.locator(".chat-messages .msg-ai.msg-part-last").getByText("длинный абзац 399:").isVisible()).toBe(true);
  // The view stays where the answer ends.
  await page.waitForTimeout(300);
  expect(await below(page)).toBeLessThan(30);
  expect(await last.getByText("длинный абзац 399:").isVisible()).toBe(true);
  // The paragraph before may be in the part above, which is also in sight.
  expect(await page.locator(".chat-messages").getByText("длинный абзац 398:").count()).toBe(1);

  await wheelTo(page, "top");
  const top = page.getByRole("heading", { name: "длинный раздел 0", exact: true });
  await expect.poll(() => top.isVisible()).toBe(true);
  expect((await top.boundingBox())?.height ?? 0).toBeGreaterThan(10);
  const first = page.locator(".chat-messages .msg-ai", { has: top });
  expect(await first.locator(":scope > .msg-meta").textContent()).toBe("MORVANE");
  expect(await first.getByText("длинный абзац 1:").count()).toBe(1);
});

// Counts, frame by frame until stopped, the frames whose view of the list shows no message, once one was shown.
const countBlankFrames = (page: Page) =>
  page.evaluate(() => {
    const list = document.querySelector(".chat-messages") as Element;
    const state = { blank: 0, seen: false, watching: true };
    (window as unknown as { blankFrames: typeof state }).blankFrames = state;
    const frame = () => {
      if (!state.watching) return;
      const view = list.getBoundingClientRect();
      const shown = [...list.querySelectorAll(".msg-user, .msg-ai")].some((node) => {
        const box = node.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom && node.checkVisibility({ visibilityProperty: true });
      });
      if (shown) state.seen = true;
      else if (state.seen) state.blank += 1;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
const blankFrames = (page: Page) =>
  page.evaluate(() => {
    const state = (window as unknown as { blankFrames: { blank: number; watching: boolean } }).blankFrames;
    state.watching = false;
    return state.blank;
  });

test.each([{ streamMarkdown: false }, { streamMarkdown: true }])(
  "a very long answer drawn to its end while it streams is stored with a message in sight in every frame (Markdown while streaming: $streamMarkdown)",
  async ({ streamMarkdown }) => {
    const user = env.addUser();
    const answer = longAnswer(400, "длинный");
    const tokens = answer.match(/[\s\S]{1,600}/g) ?? [];
    const events = tokens.map((text) => ({ type: "token", text }));
    env.service.scriptStream({ steps: [{ events }, { hold: "end" }, { events: [{ type: "done" }] }], gapMs: 1 });
    const page = await openChat(env, user, {
      local: {
        ...localChats(user, [{ id: "c", updatedAt: 1, messages: [] }]),
        mrv_chat_prefs_v1: JSON.stringify({ autoscroll: true, streamMarkdown, fontScalePct: 100 }),
      },
    });

    await send(page, "очень длинно");
    await env.service.waitForHold("end");
    await expect.poll(() => page.getByText("длинный абзац 399:").isVisible()).toBe(true);
    await countBlankFrames(page);
    env.service.release("end");
    await replyEnded(page);
    await expect.poll(() => page.getByText("Печатает…").count()).toBe(0);
    await expect.poll(() => page.locator(".chat-messages .msg-ai.msg-part-last").getByText("длинный абзац 399:").isVisible()).toBe(true);
    await page.waitForTimeout(300);
    // The stored answer took over the reply's rows as they were drawn: the view never went empty.
    expect(await blankFrames(page)).toBe(0);
    expect(await below(page)).toBeLessThan(30);
  },
);

test("a message far up in a long conversation is drawn when scrolled to, and the end stays where it is", async () => {
  const user = env.addUser();
  const history = [];
  for (let i = 0; i < 8; i++) {
    history.push({ role: "user" as const, text: `вопрос ${i}` });
    history.push({ role: "assistant" as const, text: longAnswer(200, `ответ${i}`) });
  }
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: history }]) });
  await expect.poll(() => below(page)).toBeLessThan(30);
  await expect.poll(() => page.getByText("ответ7 абзац 199:").isVisible()).toBe(true);
  const top = page.getByRole("heading", { name: "ответ0 раздел 0", exact: true });
  expect(await top.count()).toBe(0);
  await wheelTo(page, "top");
  await expect.poll(() => top.isVisible()).toBe(true);
  expect((await top.boundingBox())?.height ?? 0).toBeGreaterThan(10);
  // Back at the end, the last words are where they were.
  await wheelTo(page, "end");
  await expect.poll(() => below(page)).toBeLessThan(30);
  await expect.poll(() => page.getByText("ответ7 абзац 199:").isVisible()).toBe(true);
});

test("switching between long chats opens each at its end", async () => {
  const user = env.addUser();
  const chat = (tag: string) => {
    const messages = [];
    for (let i = 0; i < 40; i++) {
      messages.push({ role: "user" as const, text: `${tag} вопрос ${i}` });
      messages.push({ role: "assistant" as const, text: i % 4 === 0 ? longAnswer(20, `${tag}${i}`) : `${tag} ответ ${i}` });
    }
    return messages;
  };
  const page = await openChat(env, user, {
    local: localChats(user, [
      { id: "a", title: "Чат A", updatedAt: 2, messages: chat("A") },
      { id: "b", title: "Чат B", updatedAt: 1, messages: chat("B") },
    ]),
  });
  for (const [title, tag] of [["Чат B", "B"], ["Чат A", "A"], ["Чат B", "B"]]) {
    await page.locator(".mrv-chat-rail-item", { hasText: title }).click();
    await expect.poll(() => page.getByText(`${tag} ответ 39`, { exact: true }).isVisible()).toBe(true);
    await expect.poll(() => below(page)).toBeLessThan(30);
  }
});

test("an answer of megabytes opens at its end with only the part near the view on the page, and its start is drawn when scrolled to", async () => {
  const user = env.addUser();
  const answer = longAnswer(1600, "огромный");
  const history = [
    { role: "user" as const, text: "выведи всё" },
    { role: "assistant" as const, text: answer },
  ];
  const page = await openChat(env, user, { local: localChats(user, [{ id: "c", updatedAt: 1, messages: history }]) });
  const list = page.locator(".chat-messages");
  await expect.poll(() => list.getByText("огромный абзац 1599:").isVisible()).toBe(true);
  await expect.poll(() => below(page)).toBeLessThan(30);
  expect(await list.evaluate((node) => node.textContent?.length ?? 0)).toBeLessThan(answer.length / 4);

  await wheelTo(page, "top");
  const firstHeading = page.getByRole("heading", { name: "огромный раздел 0", exact: true });
  await expect.poll(() => firstHeading.isVisible()).toBe(true);
  const bubble = page.locator(".chat-messages .msg-ai", { has: firstHeading });
  expect(await bubble.locator(":scope > .msg-meta").textContent()).toBe("MORVANE");
  expect(await storedShown(page)).toEqual([
    { author: "Вы", text: "выведи всё" },
    { author: "MORVANE", text: expect.stringContaining("огромный абзац 1:") },
  ]);
});
