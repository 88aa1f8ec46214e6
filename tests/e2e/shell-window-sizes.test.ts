// Every window size the app allows, from its minimum of 900 × 600 up, keeps
// the controls usable: each is hit-tested where it is drawn (after scrolling
// its own scroll box, never the page, to it) at the minimum, the default and a
// large size.

import { expect, test } from "vitest";
import type { Locator, Page } from "playwright-core";
import { useE2E } from "./harness";
import { localChats, openChat } from "./chatPage";
import { showTab } from "./toolsPage";

const env = useE2E();

const SIZES = [
  { width: 900, height: 600 },
  { width: 1180, height: 820 },
  { width: 1400, height: 900 },
];

interface Hit {
  /** What the control's centre shows after it was scrolled into its box: "ok", or what covers it. */
  hit: string;
  /** The control's box lies inside the window. */
  inWindow: boolean;
}

/** Scrolls the control into view within its scroll boxes and tells whether a click at its centre reaches it. */
function hitTest(control: Locator): Promise<Hit> {
  return control.evaluate((element) => {
    element.scrollIntoView({ block: "nearest", inline: "nearest" });
    const box = element.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const top = document.elementFromPoint(x, y);
    const inWindow = box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
    const describe = (e: Element | null) => (e === null ? "nothing" : e.localName + "." + e.className + " " + (e.textContent ?? "").slice(0, 30));
    return { hit: top !== null && (top === element || element.contains(top)) ? "ok" : describe(top), inWindow };
  });
}

async function expectReachable(page: Page, controls: Record<string, Locator>): Promise<void> {
  const results: Record<string, Hit> = {};
  for (const [name, control] of Object.entries(controls)) results[name] = await hitTest(control);
  const expected = Object.fromEntries(Object.keys(controls).map((name) => [name, { hit: "ok", inWindow: true }]));
  expect(results).toEqual(expected);
  // The window itself never scrolls: the frame fits it and only its boxes scroll.
  expect(await page.evaluate(() => [document.scrollingElement?.scrollTop, document.scrollingElement?.scrollLeft])).toEqual([0, 0]);
}

const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

/** The connections panel's tree rows, opened first when the panel is folded at this size. */
async function openConnections(page: Page): Promise<Locator> {
  const toggle = page.locator(".mrv-tree-panel button.mrv-tree-head");
  if ((await toggle.count()) > 0 && (await toggle.getAttribute("aria-expanded")) === "false") await toggle.click();
  return page.locator(".mrv-tree-body .mrv-tree-row").first();
}

test.each(SIZES)("at $width × $height the chat, its list and the composer are on screen and clickable", async ({ width, height }) => {
  const user = env.addUser();
  const chats = Array.from({ length: 12 }, (_, i) => ({
    id: "c" + i,
    title: "Чат номер " + i,
    updatedAt: 100 - i,
    messages: Array.from({ length: 6 }, (_, j) => ({ role: j % 2 === 0 ? ("user" as const) : ("assistant" as const), text: "Сообщение " + j + " " + "слово ".repeat(40) })),
  }));
  const page = await openChat(env, user, { local: localChats(user, chats) });
  await page.setViewportSize({ width, height });
  await page.locator(".mrv-chat-rail-item").first().waitFor();

  await expectReachable(page, {
    menu: page.locator(".mrv-menu-title", { hasText: "Помощь" }),
    chatTab: page.locator(".mrv-mode-button", { hasText: "Чат" }),
    pcTab: page.locator(".mrv-mode-button", { hasText: "Локальный агент" }),
    newChat: button(page, "+ Новый чат"),
    deleteChat: button(page, "Удалить активный"),
    firstChat: page.locator(".mrv-chat-rail-item").first(),
    lastChat: page.locator(".mrv-chat-rail-item").last(),
    theme: button(page, "Тёмная"),
    signOut: button(page, "Выйти"),
    settings: button(page, "Настройки чата"),
    firstMessage: page.locator(".chat-messages .msg-user").first(),
    attach: button(page, "Файл / фото"),
    voice: page.locator(".composer-tools button").nth(1),
    composer: page.locator(".composer textarea"),
    send: button(page, "Отправить"),
  });
  const list = await page.locator(".chat-messages").boundingBox();
  expect(list?.height ?? 0).toBeGreaterThanOrEqual(height / 3);

  const row = await openConnections(page);
  await expectReachable(page, { connections: row, composer: page.locator(".composer textarea"), send: button(page, "Отправить") });
  const listOpen = await page.locator(".chat-messages").boundingBox();
  expect(listOpen?.height ?? 0).toBeGreaterThanOrEqual(height / 3);
});

test.each(SIZES)("at $width × $height every control of the VPS and local agent panels can be reached", async ({ width, height }) => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: { mrv_pc_workdir: "/home/u/work" } });
  await page.setViewportSize({ width, height });

  await showTab(page, "vps");
  await page.getByPlaceholder("Хост").waitFor();
  await expectReachable(page, {
    host: page.getByPlaceholder("Хост"),
    user: page.getByPlaceholder("Пользователь"),
    password: page.getByPlaceholder("Пароль"),
    key: page.getByPlaceholder("PEM ключ (опц.)"),
    connect: button(page, "Подключить"),
    disconnect: button(page, "Отключить"),
    status: button(page, "Статус"),
    answer: page.locator("pre").last(),
  });

  await showTab(page, "pc");
  await button(page, "Выбрать папку").waitFor();
  await expectReachable(page, {
    choose: button(page, "Выбрать папку"),
    reveal: button(page, "Показать в проводнике"),
    openDefault: button(page, "Открыть по умолчанию"),
    list: button(page, "Список файлов"),
    csv: button(page, "Новая таблица (CSV → Excel)"),
    mail: button(page, "Черновик письма (mailto)"),
    notify: button(page, "Тест уведомления"),
    ssh: button(page, "SSH"),
    terminal: page.getByPlaceholder("Get-Location"),
    run: button(page, "Выполнить"),
    log: page.locator("pre").last(),
  });
  const row = await openConnections(page);
  await expectReachable(page, { connections: row, run: button(page, "Выполнить"), choose: button(page, "Выбрать папку") });
});
