import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { storageOf, useE2E } from "./harness";
import { composer, openChat } from "./chatPage";

const env = useE2E();

const title = (page: Page, name: string) => page.locator(".mrv-menu-title", { hasText: name });
const dropdown = (page: Page) => page.locator(".mrv-menu-dropdown");
const item = (page: Page, name: string) => page.locator(".mrv-menu-item", { hasText: name });
const openTitles = (page: Page) => page.locator(".mrv-menu-title.open").allTextContents();
const header = (page: Page) => page.locator(".mrv-workspace-title").textContent();

/** The open menu's entries: item texts, "—" for a separator. */
const entries = (page: Page) =>
  dropdown(page).evaluate((node) => [...node.children].map((child) => (child.classList.contains("mrv-menu-sep") ? "—" : child.textContent)));

// Records window.open instead of opening anything.
const recordOpen = "window.__opened = []; window.open = (...args) => { window.__opened.push(args); return null; };";

test("the four menus and their items, with the marks of the current tab and theme", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  expect(await page.locator(".mrv-menu-title").allTextContents()).toEqual(["Файл", "Редактировать", "Вид", "Помощь"]);
  await title(page, "Файл").click();
  expect(await entries(page)).toEqual(["Новый чат", "Вкладка «Чат»", "Вкладка «VPS»", "Вкладка «Локальный агент»", "—", "Выйти из аккаунта"]);
  await title(page, "Редактировать").click();
  expect(await entries(page)).toEqual(["Перейти к полю сообщения (чат)", "Открыть рабочую папку (локальный агент)"]);
  await title(page, "Вид").click();
  expect(await entries(page)).toEqual(["● Чат", "VPS", "Локальный агент", "—", "Тёмная тема"]);
  await title(page, "Помощь").click();
  expect(await entries(page)).toEqual(["Документация MORVANE (сайт)", "О программе"]);

  await title(page, "Вид").click();
  await item(page, "VPS").click();
  expect(await dropdown(page).count()).toBe(0);
  expect(await header(page)).toBe("VPS оператор");
  await title(page, "Вид").click();
  expect(await entries(page)).toEqual(["Чат", "● VPS", "Локальный агент", "—", "Тёмная тема"]);
  await item(page, "Тёмная тема").click();
  expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
  expect((await storageOf(page, "local")).mrv_theme).toBe("dark");
  expect(await page.locator(".mrv-mode-rail > button.mrv-btn-ghost").textContent()).toBe("Светлая");
  await title(page, "Вид").click();
  expect((await entries(page)).at(-1)).toBe("Светлая тема");
  await page.locator(".mrv-mode-rail > button.mrv-btn-ghost").click();
  expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
  expect((await storageOf(page, "local")).mrv_theme).toBe("light");
});

test("one menu at a time: another title switches, the same title or a press outside the bar closes", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  await title(page, "Файл").click();
  await title(page, "Вид").click();
  expect(await openTitles(page)).toEqual(["Вид"]);
  expect(await dropdown(page).count()).toBe(1);
  await title(page, "Вид").click();
  expect(await dropdown(page).count()).toBe(0);
  await title(page, "Файл").click();
  await page.locator(".mrv-menubar").click({ position: { x: 600, y: 5 } });
  expect(await openTitles(page)).toEqual(["Файл"]);
  await page.locator(".mrv-workspace-title").click();
  expect(await dropdown(page).count()).toBe(0);
});

test("the edit items only switch the tab; the tab items write the tab for the session", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  expect((await storageOf(page, "session")).mrv_app_tab).toBe("chat");
  await title(page, "Редактировать").click();
  await item(page, "Открыть рабочую папку (локальный агент)").click();
  expect(await header(page)).toBe("Локальный агент");
  expect((await storageOf(page, "session")).mrv_app_tab).toBe("pc");
  await title(page, "Редактировать").click();
  await item(page, "Перейти к полю сообщения (чат)").click();
  await composer(page).waitFor();
  expect(await composer(page).evaluate((node) => node === document.activeElement)).toBe(false);
  await title(page, "Файл").click();
  await item(page, "Вкладка «VPS»").click();
  expect((await storageOf(page, "session")).mrv_app_tab).toBe("vps");
  // Choosing the tab that shows already writes nothing.
  await page.evaluate(() => sessionStorage.setItem("mrv_app_tab", "marker"));
  await page.locator(".mrv-mode-button", { hasText: "VPS" }).click();
  await title(page, "Вид").click();
  await item(page, "VPS").click();
  expect((await storageOf(page, "session")).mrv_app_tab).toBe("marker");
});

test("help: the documentation opens in a new window, and About shows its three paragraphs", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { initScripts: [recordOpen] });
  await title(page, "Помощь").click();
  await item(page, "Документация MORVANE (сайт)").click();
  expect(await page.evaluate(() => (window as unknown as { __opened: unknown[] }).__opened)).toEqual([["https://api.morvane.ru", "_blank"]]);
  const dialogs: string[][] = [];
  page.on("dialog", (dialog) => {
    dialogs.push([dialog.type(), dialog.message()]);
    void dialog.dismiss();
  });
  await title(page, "Помощь").click();
  await item(page, "О программе").click();
  await expect.poll(() => dialogs).toEqual([
    [
      "alert",
      "MORVANE Desktop\n\nПлатформа из трёх режимов: чат, VPS и локальный агент Windows. Используются единый backend, единый JWT и общий client_context.\n\nВ чате включите режим «Этот ПК», чтобы модель знала про локальную среду.",
    ],
  ]);
  await expect.poll(() => dropdown(page).count()).toBe(0);
});
