// Agent text is untrusted: drawing it must make no request anywhere, and no
// link in it may move the app's own page. A stand-in remote server (the fake
// service's origin, which logs every request) plays the image host.

import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { composer, localChats, openChat, replyEnded, send, stopButton, storedShown, STREAM_PATH } from "./chatPage";

const env = useE2E();

// Records, for every click on a link, whether the app cancelled it; keeps the page where it is only when asked to.
const clickLog = (keepPage: boolean) => `
  window.__clicks = [];
  window.addEventListener("click", (e) => {
    const link = e.target instanceof Element ? e.target.closest("a") : null;
    if (!link) return;
    window.__clicks.push({ text: link.textContent, href: link.getAttribute("href"), cancelled: e.defaultPrevented });
    if (${keepPage}) e.preventDefault();
  });
`;

interface Click {
  text: string;
  href: string | null;
  cancelled: boolean;
}

const clicks = (page: Page) => page.evaluate(() => (window as unknown as { __clicks: Click[] }).__clicks);

/** Requests that reached the stand-in image host. */
const pixelRequests = () => env.service.requests({ path: /^\/pixel/ }).map((r) => r.path);

/** Lets the page lay out and paint what it has, twice over. */
const painted = (page: Page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

/** Elements in the message list that could fetch something by being drawn, and inline styles that could. */
const fetchingElements = (page: Page) =>
  page.locator(".chat-messages").evaluate((list) => ({
    elements: [...list.querySelectorAll("img, picture, source, video, audio, iframe, object, embed, link, svg image")].map((e) => e.outerHTML),
    styled: [...list.querySelectorAll("[style]")].map((e) => e.getAttribute("style")).filter((s) => s !== null && s.includes("url(")),
  }));

function agentImages(base: string) {
  return [
    `![пиксель](${base}/pixel.png?secret=inline)`,
    "",
    `![](${base}/pixel-bare.png?secret=bare)`,
    "",
    "Ссылкой: ![по ссылке][img]",
    "",
    `[![значок](${base}/pixel-badge.svg?secret=badge)](https://example.com/project)`,
    "",
    "| картинка |",
    "|---|",
    `| ![в таблице](${base}/pixel-table.png?secret=table) |`,
    "",
    `<img src="${base}/pixel-html.png?secret=html">`,
    "",
    `[img]: ${base}/pixel-ref.png?secret=ref`,
  ].join("\n");
}

test("images in agent messages are drawn as links and fetch nothing; a click hands the address to the desktop", async () => {
  const user = env.addUser();
  const base = env.service.url;
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "user", text: "картинки" }, { role: "assistant", text: agentImages(base) }] }]),
    initScripts: [clickLog(true)],
  });
  const agent = page.locator(".msg-ai").first();
  await agent.locator("table").waitFor();
  await painted(page);

  expect(await fetchingElements(page)).toEqual({ elements: [], styled: [] });
  const links = await agent.locator("a").evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute("href")]));
  expect(links).toEqual([
    ["пиксель", `${base}/pixel.png?secret=inline`],
    [`${base}/pixel-bare.png?secret=bare`, `${base}/pixel-bare.png?secret=bare`],
    ["по ссылке", `${base}/pixel-ref.png?secret=ref`],
    // An image inside a link is its text: one link, to where the author pointed.
    ["значок", "https://example.com/project"],
    ["в таблице", `${base}/pixel-table.png?secret=table`],
  ]);
  expect(await agent.innerText()).toContain(`<img src="${base}/pixel-html.png?secret=html">`);

  await agent.locator("a", { hasText: "пиксель" }).click();
  expect(await clicks(page)).toEqual([{ text: "пиксель", href: `${base}/pixel.png?secret=inline`, cancelled: false }]);
  await painted(page);
  expect(pixelRequests()).toEqual([]);
});

test("an image in a streamed reply drawn as Markdown fetches nothing while it streams or once stored", async () => {
  const user = env.addUser();
  const base = env.service.url;
  env.service.scriptStream({
    steps: [{ events: [{ type: "token", text: `Вот: ![график](${base}/pixel-live.png?secret=live) ` }] }, { hold: "rest" }, { events: [{ type: "token", text: "готово" }, { type: "done" }] }],
  });
  const page = await openChat(env, user, { local: { mrv_chat_prefs_v1: JSON.stringify({ streamMarkdown: true }) } });
  await send(page, "нарисуй");
  const bubble = page.locator(".chat-messages .msg-ai").last();
  await expect.poll(() => bubble.locator("a", { hasText: "график" }).getAttribute("href")).toBe(`${base}/pixel-live.png?secret=live`);
  await painted(page);
  expect(await fetchingElements(page)).toEqual({ elements: [], styled: [] });
  env.service.release("rest");
  await replyEnded(page);
  await expect.poll(() => storedShown(page)).toEqual([
    { author: "Вы", text: "нарисуй" },
    { author: "MORVANE", text: "Вот: график готово" },
  ]);
  await painted(page);
  expect(await fetchingElements(page)).toEqual({ elements: [], styled: [] });
  expect(pixelRequests()).toEqual([]);
});

const MOVING_LINKS = [
  ["файл рядом", "notes.md"],
  ["корень", "/"],
  ["коротко", "/a"],
  ["вверх", "../index.html"],
  ["запрос", "?q=1"],
  ["якорь", "#top"],
  ["сеть без схемы", "//127.0.0.1:1/share"],
];

test("a click on a link that would navigate the app's page is cancelled, also while a reply streams", async () => {
  const user = env.addUser();
  const text = [...MOVING_LINKS.map(([name, href]) => `[${name}](${href})`), "![рисунок](pic.png)"].join(" ");
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "user", text: "ссылки" }, { role: "assistant", text }] }]),
    initScripts: [clickLog(false)],
  });
  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "Пишу ответ" }] }, { hold: "end" }, { events: [{ type: "token", text: " до конца" }, { type: "done" }] }] });
  await send(page, "второй вопрос");
  await expect.poll(async () => (await page.locator(".chat-messages .msg-ai").last().innerText()).includes("Пишу ответ")).toBe(true);
  await page.evaluate(() => ((window as unknown as { __sameDocument: boolean }).__sameDocument = true));
  await composer(page).fill("черновик, который нельзя потерять");

  const names = [...MOVING_LINKS.map(([name]) => name), "рисунок"];
  for (const name of names) await page.locator(".msg-ai a", { hasText: name }).first().click();
  await painted(page);

  expect((await clicks(page)).map((c) => [c.text, c.cancelled])).toEqual(names.map((name) => [name, true]));
  expect(await page.evaluate(() => (window as unknown as { __sameDocument?: boolean }).__sameDocument)).toBe(true);
  expect(new URL(page.url()).pathname + new URL(page.url()).search + new URL(page.url()).hash).toBe("/index.html");
  expect(await composer(page).inputValue()).toBe("черновик, который нельзя потерять");
  expect(await stopButton(page).count()).toBe(1);
  expect(env.service.requests({ method: "POST", path: STREAM_PATH }).map((r) => r.aborted)).toEqual([false]);

  env.service.release("end");
  await replyEnded(page);
  await expect.poll(async () => (await storedShown(page)).at(-1)).toEqual({ author: "MORVANE", text: "Пишу ответ до конца" });
  expect(env.pageErrors(page)).toEqual([]);
});
