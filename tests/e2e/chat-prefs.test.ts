import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { storageOf, useE2E } from "./harness";
import { composer, localChats, openChat, send, shownMessages } from "./chatPage";

const env = useE2E();
const PREFS = "mrv_chat_prefs_v1";

const fontSize = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((node) => getComputedStyle(node).fontSize);
const storedPrefs = async (page: Page) => JSON.parse((await storageOf(page, "local"))[PREFS]);
const settings = (page: Page) => page.getByRole("button", { name: "Настройки чата", exact: true });

test("stored preferences are normalised, written back, and size the message texts", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, {
    local: {
      ...localChats(user, [{ id: "c", updatedAt: 1, messages: [{ role: "user", text: "вопрос" }, { role: "assistant", text: "ответ" }] }]),
      [PREFS]: JSON.stringify({ fontScalePct: 200, autoscroll: "no", streamMarkdown: 0, extra: true }),
    },
  });
  expect(await storedPrefs(page)).toEqual({ autoscroll: true, streamMarkdown: false, fontScalePct: 100 });
  expect(await fontSize(page, ".msg-ai .prose-sm")).toBe("14px");

  await settings(page).click();
  expect((await page.locator(".mrv-card label").allInnerTexts()).map((t) => t.trim())).toEqual([
    "Автоскролл к новым сообщениям",
    "Форматирование (Markdown) во время стрима",
    "Размер текста чата: 100%",
  ]);
  const slider = page.locator('.mrv-card input[type="range"]');
  for (const [pct, px] of [["85", "11.9px"], ["130", "18.2px"]]) {
    await slider.fill(pct);
    await expect.poll(() => fontSize(page, ".msg-user .prose-sm")).toBe(px);
    expect(await fontSize(page, ".msg-ai .prose-sm")).toBe(px);
    expect(await fontSize(page, ".msg-meta")).toBe("11px");
    expect((await storedPrefs(page)).fontScalePct).toBe(Number(pct));
  }
  await page.getByText("Автоскролл к новым сообщениям").click();
  expect(await storedPrefs(page)).toEqual({ autoscroll: false, streamMarkdown: false, fontScalePct: 130 });
});

test("with autoscroll off the list stays where it is; switching it on brings the end into sight", async () => {
  const user = env.addUser();
  const many = Array.from({ length: 40 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", text: "сообщение " + i }) as const);
  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "строка\n".repeat(30) }] }, { hold: "h" }] });
  const page = await openChat(env, user, {
    local: { ...localChats(user, [{ id: "c", updatedAt: 1, messages: many }]), [PREFS]: JSON.stringify({ autoscroll: false }) },
  });
  const list = page.locator(".chat-messages");
  // How far the end marker (the list's last element) lies below the visible part of the list.
  const scroll = () =>
    list.evaluate((node) => ({
      top: node.scrollTop,
      below: (node.lastElementChild as Element).getBoundingClientRect().bottom - node.getBoundingClientRect().bottom,
    }));
  expect(await scroll()).toMatchObject({ top: 0, below: expect.any(Number) });
  expect((await scroll()).below).toBeGreaterThan(100);
  await send(page, "ещё");
  await env.service.waitForHold("h");
  // The reply's lines have come in, far below the view, which has not moved.
  await page.waitForTimeout(300);
  expect((await scroll()).top).toBe(0);
  await settings(page).click();
  await page.getByText("Автоскролл к новым сообщениям").click();
  await expect.poll(async () => (await scroll()).below).toBeLessThan(8);
  expect((await shownMessages(page)).at(-1)?.text).toMatch(/^(строка\n){29}строка\n?$/);
  env.service.release("h");
});

test("leaving the chat tab forgets the reasoning mode, the draft and the open settings; the desktop mode is kept", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  await page.getByRole("button", { name: "Быстрый", exact: true }).click();
  await page.getByRole("button", { name: "Этот ПК", exact: true }).click();
  await settings(page).click();
  await composer(page).fill("черновик");
  await page.locator(".mrv-mode-button", { hasText: "Локальный агент" }).click();
  await page.locator(".mrv-mode-button", { hasText: "Чат" }).click();
  await composer(page).waitFor();
  expect(await page.locator(".chips .chip.on").allTextContents()).toEqual(["Умный"]);
  expect(await composer(page).inputValue()).toBe("");
  expect(await page.getByText("Автоскролл к новым сообщениям").count()).toBe(0);
  expect((await storageOf(page, "local")).mrv_desktop_mode).toBe("cloud");
});
