import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { localChats, openChat, send, shownMessages } from "./chatPage";
import { hostCalls, toolsHost, utf8 } from "./toolsHost";

const env = useE2E();

const AGENT = [
  "**жирный** и `код` и ~~зачёркнуто~~",
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | 2 |",
  "",
  "<b>не тег</b> <script>window.hacked = true</script>",
  "",
  "[сайт](https://example.com/x) [скрипт](javascript:alert(1)) [файл](file:///etc/passwd) [отн](docs/readme.md) [почта](mailto:a@b.c)",
  "",
  "![картинка](data:image/png;base64,AAAA)",
].join("\n");

// Records, for every click on a link, whether the app took it over; then keeps the page where it is.
const linkClickLog = `
  window.__linkClicks = [];
  window.__openFile = [];
  window.addEventListener("morvane-open-file", (e) => window.__openFile.push(e.detail.path));
  window.addEventListener("click", (e) => {
    const link = e.target instanceof Element ? e.target.closest("a") : null;
    if (link) { window.__linkClicks.push(e.defaultPrevented); e.preventDefault(); }
  });
`;

async function agentChat(page: Page) {
  return page.locator(".msg-ai").first();
}

test("agent messages are Markdown with GitHub extensions; raw HTML stays text; unsafe addresses are dropped", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "user", text: "**не жирный** <i>x</i>" }, { role: "assistant", text: AGENT }] }]),
  });
  const agent = await agentChat(page);
  await agent.locator("strong").waitFor();
  expect(await agent.locator("strong").textContent()).toBe("жирный");
  expect(await agent.locator("code").textContent()).toBe("код");
  expect(await agent.locator("del").textContent()).toBe("зачёркнуто");
  expect(await agent.locator("table td").allTextContents()).toEqual(["1", "2"]);
  expect(await agent.locator("b, script").count()).toBe(0);
  expect(await agent.innerText()).toContain("<b>не тег</b> <script>window.hacked = true</script>");
  expect(await page.evaluate(() => (window as unknown as { hacked?: boolean }).hacked)).toBeUndefined();
  const links = await agent.locator("a").evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute("href")]));
  expect(links).toEqual([
    ["сайт", "https://example.com/x"],
    ["скрипт", null],
    ["файл", null],
    ["отн", "docs/readme.md"],
    ["почта", "mailto:a@b.c"],
  ]);
  // An image is never loaded; one whose address is dropped leaves its alt text, linking nowhere.
  expect(await agent.locator("img").count()).toBe(0);
  expect(await agent.locator(".md-image").evaluate((e) => [e.localName, e.textContent, e.getAttribute("href")])).toEqual(["span", "картинка", null]);

  const user0 = page.locator(".msg-user .prose-sm");
  expect(await user0.textContent()).toBe("**не жирный** <i>x</i>");
  expect(await page.locator(".msg-user strong, .msg-user i").count()).toBe(0);
});

test("a message of any other role is drawn as the agent's", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "tool" as "user", text: "*вывод*" }] }]),
  });
  await expect.poll(() => shownMessages(page)).toEqual([{ author: "MORVANE", text: "вывод" }]);
});

test("a link to an absolute local path opens the file editor on it; links that would move the app's page are cancelled; others are left to the web view", async () => {
  const user = env.addUser();
  const text = "[файл](/home/u/project/main.rs) [сеть](//server/share) [коротко](/a) [отн](notes.md) [сайт](https://example.com)";
  const page = await openChat(env, user, {
    local: localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "assistant", text }] }]),
    initScripts: [linkClickLog, toolsHost({ files: { "/home/u/project/main.rs": utf8("fn main() {}") } })],
  });
  const link = (name: string) => page.locator(".msg-ai a", { hasText: name });
  for (const name of ["сеть", "коротко", "отн", "сайт"]) await link(name).click();
  await link("файл").click();
  await page.locator(".mrv-modal-editor").waitFor();
  expect(await page.evaluate(() => (window as unknown as { __linkClicks: boolean[] }).__linkClicks)).toEqual([true, true, true, false, true]);
  expect(await page.evaluate(() => (window as unknown as { __openFile: string[] }).__openFile)).toEqual(["/home/u/project/main.rs"]);
  await expect.poll(async () => (await hostCalls(page, "plugin:fs|read_text_file")).map((c) => c.args)).toEqual([{ path: "/home/u/project/main.rs" }]);
  expect(new URL(page.url()).pathname).toBe("/index.html");
});

test("while streaming, the reply is plain text unless Markdown during streaming is on", async () => {
  const user = env.addUser();
  const script = () =>
    env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "**Заголовок**\n\n- пункт\n" }, { type: "token", text: "\nконец  абзаца" }] }, { hold: "h" }] });
  script();
  const page = await openChat(env, user);
  await send(page, "план");
  await expect.poll(async () => (await shownMessages(page)).at(-1)?.text).toBe("**Заголовок**\n\n- пункт\n\nконец  абзаца");
  expect(await page.locator(".chat-messages .msg-ai strong").count()).toBe(0);
  await page.getByRole("button", { name: "Стоп", exact: true }).click();

  await page.getByRole("button", { name: "Настройки чата", exact: true }).click();
  await page.getByText("Форматирование (Markdown) во время стрима").click();
  script();
  await send(page, "ещё");
  const bubble = page.locator(".chat-messages .msg-ai").last();
  await expect.poll(() => bubble.locator("strong").textContent()).toBe("Заголовок");
  expect(await bubble.locator("li").allTextContents()).toEqual(["пункт"]);
  expect(await bubble.locator("p").last().textContent()).toBe("конец  абзаца");
  expect(await bubble.locator(".msg-meta").textContent()).toBe("Печатает…");
});
