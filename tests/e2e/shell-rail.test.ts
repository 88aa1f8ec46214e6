import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { storageOf, useE2E, type TestUser } from "./harness";
import { activeChatId, chatIndex, localChats, openChat, railItem, shownMessages, storedShown } from "./chatPage";

const env = useE2E();

const railTitles = (page: Page) => page.locator(".mrv-chat-rail-item").evaluateAll((items) => items.map((i) => i.textContent));
const highlighted = (page: Page) => page.locator(".mrv-chat-rail-item.active > span:first-child").allTextContents();
const deleteButton = (page: Page) => page.getByRole("button", { name: "Удалить активный", exact: true });
const mode = (page: Page, name: string) => page.locator(".mrv-mode-button", { hasText: name });

function threeChats(user: TestUser) {
  const local = localChats(
    user,
    [
      { id: "old", title: "Старый", updatedAt: 1000, messages: [{ role: "user", text: "старый" }] },
      { id: "mid", title: "Средний", updatedAt: 2000, messages: [{ role: "user", text: "средний" }] },
      { id: "new", title: "Новый", updatedAt: 3000, messages: [{ role: "user", text: "новый" }] },
    ],
    "mid",
  );
  const index = JSON.parse(local[`mrv_chat_index:${user.user_id}`]);
  index[1].runtimeType = "vps";
  index[2].runtimeType = "local";
  local[`mrv_chat_index:${user.user_id}`] = JSON.stringify(index);
  return local;
}

test("the rail lists the chats newest first with their runtime, and opens the chosen one", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: threeChats(user) });
  expect(await railTitles(page)).toEqual(["НовыйLOCAL", "СреднийVPS", "СтарыйSANDBOX"]);
  expect(await highlighted(page)).toEqual(["Средний"]);
  expect(await page.locator(".mrv-chat-rail-item", { hasText: "Новый" }).getAttribute("title")).toBe("Новый");
  await railItem(page, "Старый").click();
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "старый" }]);
  expect(await highlighted(page)).toEqual(["Старый"]);
  expect(await activeChatId(page, user)).toBe("old");
});

test("deleting the active chat of three opens the newest of the other two; with one chat there is no delete", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: threeChats(user) });
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "средний" }]);
  const before = env.service.requests().length;
  await deleteButton(page).click();
  await expect.poll(() => storedShown(page)).toEqual([{ author: "Вы", text: "новый" }]);
  expect(await activeChatId(page, user)).toBe("new");
  expect((await chatIndex(page, user)).map((e) => e.id).sort()).toEqual(["new", "old"]);
  expect((await storageOf(page, "local"))[`mrv_msg_${user.user_id}:mid`]).toBeUndefined();
  // Nothing goes to the service but the history of the chat now shown (asked for as it is shown, so it may reach the service a moment later).
  await expect
    .poll(() => env.service.requests().slice(before).map((r) => r.method + " " + r.path))
    .toEqual(expect.arrayContaining(["GET /api/chats/new"]));
  expect(env.service.requests().slice(before).every((r) => r.path === "/api/chats/new")).toBe(true);

  await deleteButton(page).click();
  await expect.poll(() => railTitles(page)).toHaveLength(1);
  expect(await deleteButton(page).count()).toBe(0);
});

test("the rail draws nothing on the other tabs and shows, back on the chat tab, what changed meanwhile", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: threeChats(user) });
  await mode(page, "VPS").click();
  expect(await page.locator(".mrv-chat-rail-block").count()).toBe(0);
  await page.evaluate((key) => {
    const index = JSON.parse(localStorage.getItem(key) ?? "[]");
    index.push({ id: "later", title: "Позже", updatedAt: 9000 });
    localStorage.setItem(key, JSON.stringify(index));
  }, `mrv_chat_index:${user.user_id}`);
  await mode(page, "Чат").click();
  await expect.poll(() => railTitles(page)).toEqual(["ПозжеSANDBOX", "НовыйLOCAL", "СреднийVPS", "СтарыйSANDBOX"]);
});

test("a new chat asked for on the VPS tab: the chat tab shows a new, empty chat", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: threeChats(user) });
  await mode(page, "VPS").click();
  await page.locator(".mrv-menu-title", { hasText: "Файл" }).click();
  await page.locator(".mrv-menu-item", { hasText: "Новый чат" }).click();
  await page.locator(".composer textarea").waitFor();
  await expect.poll(async () => (await chatIndex(page, user)).length).toBe(4);
  const id = await activeChatId(page, user);
  expect(["old", "mid", "new"]).not.toContain(id);
  expect(await shownMessages(page)).toEqual([]);
  await expect.poll(() => highlighted(page)).toEqual(["Чат"]);
  expect((await storageOf(page, "session")).mrv_app_tab).toBe("chat");
});

test.each([
  ["the rail's button", (page: Page) => page.getByRole("button", { name: "+ Новый чат", exact: true }).click()],
  [
    "the menu item",
    async (page: Page) => {
      await page.locator(".mrv-menu-title", { hasText: "Файл" }).click();
      await page.locator(".mrv-menu-item", { hasText: "Новый чат" }).click();
    },
  ],
])("on the chat tab, %s starts a new chat at once", async (_name, request) => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: threeChats(user) });
  await page.locator(".composer textarea").fill("черновик остаётся");
  await request(page);
  await expect.poll(async () => (await chatIndex(page, user)).length).toBe(4);
  expect(await shownMessages(page)).toEqual([]);
  expect(await page.locator(".composer textarea").inputValue()).toBe("черновик остаётся");
  expect(await highlighted(page)).toEqual(["Чат"]);
});
