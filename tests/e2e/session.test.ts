import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { fieldAfterLabel, signInWithCard, storageOf, useE2E } from "./harness";

const env = useE2E();

const WAITING = "Проверяем сессию…";
const placeholderShown = (page: Page) => page.getByRole("button", { name: "Выйти", exact: true }).count();
const cardShown = (page: Page) => fieldAfterLabel(page, "URL сервера").count();

test("a stored session waits for the profile and the chat sync before the app shows", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "GET", path: "/api/auth/me", hold: "me", json: { user_id: user.user_id, username: "X" } });
  env.service.scriptReply({ method: "GET", path: "/api/chats", hold: "chats", json: [] });
  const page = await env.openApp({ local: env.signedInStorage(user) });
  await env.service.waitForHold("me");
  expect(await page.locator(".mrv-card").textContent()).toBe(WAITING);
  env.service.release("me");
  await env.service.waitForHold("chats");
  expect(await page.locator(".mrv-card").textContent()).toBe(WAITING);
  // The profile is stored before the sync starts: the chat keys need its user id.
  expect(JSON.parse((await storageOf(page, "local")).mrv_profile)).toEqual({ user_id: user.user_id, username: "X" });
  env.service.release("chats");
  await expect.poll(() => placeholderShown(page)).toBe(1);
});

test("a start with only a token stored shows the sign-in card and sends nothing", async () => {
  const page = await env.openApp({ local: { mrv_token: "t" } });
  await expect.poll(() => cardShown(page)).toBe(1);
  expect(env.service.requests()).toEqual([]);
});

test.each([
  ["the profile call is refused", { method: "GET", path: "/api/auth/me", status: 401, json: { detail: "expired" } }],
  ["the chat sync fails after a good profile", { method: "GET", path: "/api/chats", status: 500, text: "down" }],
])("when %s, the sign-in card shows without a message and keeps the stored chats", async (_name, reply) => {
  const user = env.addUser();
  const chats = `mrv_chat_index:${user.user_id}`;
  const index = JSON.stringify([{ id: "local", title: "Мой", updatedAt: 1 }]);
  env.service.scriptReply(reply);
  const page = await env.openApp({
    local: { ...env.signedInStorage(user), [chats]: index, mrv_profile: JSON.stringify({ user_id: user.user_id }) },
  });
  await expect.poll(() => cardShown(page)).toBe(1);
  expect(await page.locator("form p").count()).toBe(0);
  const local = await storageOf(page, "local");
  expect(local.mrv_profile).toBeUndefined();
  expect(local[chats]).toBe(index);
  expect(await fieldAfterLabel(page, "URL сервера").inputValue()).toBe(env.service.url);
});

test("chats are stored under the signed-in user's id; another user's keys stay apart", async () => {
  const anna = env.addUser({ user_id: 42 });
  env.service.addChat(anna.email, {
    id: "old",
    title: "Старый",
    updated_at: 1_700_000_000,
    messages: [{ id: "o1", role: "user", content: "давно", timestamp: 1 }],
  });
  env.service.addChat(anna.email, {
    id: "new",
    title: "Сервисный заголовок",
    updated_at: 1_800_000_000,
    runtime_type: "vps",
    runtime_id: "root@h",
    storage_location: "vps",
    messages: [
      { id: "n2", role: "tool", content: "ответ", timestamp: 20 },
      { id: "n1", role: "user", content: "вопрос\nвторая строка", timestamp: 10 },
    ],
  });
  const page = await env.openApp({ local: env.signedInStorage(anna) });
  await expect.poll(() => placeholderShown(page)).toBe(1);

  const local = await storageOf(page, "local");
  expect(local["mrv_active_chat:42"]).toBe("new");
  expect(JSON.parse(local["mrv_msg_42:new"])).toEqual([
    { role: "user", text: "вопрос\nвторая строка" },
    { role: "assistant", text: "ответ" },
  ]);
  expect(local["mrv_msg_42:old"]).toBeUndefined();
  const index = JSON.parse(local["mrv_chat_index:42"]);
  expect(index.map((e: { id: string }) => e.id)).toEqual(["old", "new"]);
  expect(index[0]).toMatchObject({ title: "Старый", updatedAt: 1_700_000_000_000, runtimeType: "sandbox" });
  expect(index[1]).toMatchObject({ title: "вопрос вторая строка", runtimeType: "vps", runtimeId: "root@h", storageLocation: "vps" });

  // The token expires; a second account signs in in the same storage.
  const boris = env.addUser();
  env.service.scriptReply({ method: "GET", path: "/api/auth/me", status: 401 });
  await page.reload();
  await expect.poll(() => cardShown(page)).toBe(1);
  env.service.addChat(boris.email, { id: "b1", messages: [{ id: "x", role: "user", content: "Борис" }] });
  await signInWithCard(page, env.service.url, boris);
  await expect.poll(() => placeholderShown(page)).toBe(1);
  const after = await storageOf(page, "local");
  expect(after[`mrv_active_chat:${boris.user_id}`]).toBe("b1");
  expect(JSON.parse(after[`mrv_chat_index:${boris.user_id}`]).map((e: { id: string }) => e.id)).toEqual(["b1"]);
  expect(after["mrv_chat_index:42"]).toBe(local["mrv_chat_index:42"]);
  expect(after["mrv_msg_42:new"]).toBe(local["mrv_msg_42:new"]);
});

test("sign-out removes exactly the mrv_ and morvane_ keys and keeps session storage", async () => {
  const user = env.addUser();
  env.service.addChat(user.email, { id: "c", messages: [{ id: "m", role: "user", content: "hi" }] });
  const page = await env.openApp({
    local: {
      ...env.signedInStorage(user),
      mrv_theme: "dark",
      "mrv_msg_someone:x": "[]",
      morvane_flag: "1",
      other_app: "keep",
      MRV_upper: "keep",
      xmrv_: "keep",
    },
    session: { mrv_app_tab: "vps", other: "keep" },
  });
  await expect.poll(() => placeholderShown(page)).toBe(1);
  await page.getByRole("button", { name: "Выйти", exact: true }).click();
  await expect.poll(() => cardShown(page)).toBe(1);
  expect(await storageOf(page, "local")).toEqual({ other_app: "keep", MRV_upper: "keep", xmrv_: "keep" });
  expect(await storageOf(page, "session")).toEqual({ mrv_app_tab: "chat", other: "keep" });
  expect(await fieldAfterLabel(page, "URL сервера").inputValue()).toBe("https://api.morvane.ru");
  expect(env.pageErrors(page)).toEqual([]);
});
