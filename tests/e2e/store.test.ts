// The settings store and the chat store over the real local storage of the
// app's origin, and the chat store's synchronisation against the fake service.

import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { storageOf, useE2E } from "./harness";

const env = useE2E();

/** Records every window event of the client in window.heard, as "name" or "name:id". */
async function listen(page: Page) {
  await page.evaluate(() => {
    const heard: string[] = [];
    (window as unknown as { heard: string[] }).heard = heard;
    for (const name of ["morvane-runtime-sync", "morvane-sessions-changed", "morvane-select-session", "morvane-active-session"]) {
      window.addEventListener(name, (event) => {
        const id = (event as CustomEvent<{ id?: string } | null>).detail?.id;
        heard.push(id === undefined ? name : `${name}:${id}`);
      });
    }
  });
}

const heard = (page: Page) => page.evaluate(() => (window as unknown as { heard: string[] }).heard.splice(0));

test("runtime setters raise morvane-runtime-sync before they return; the others raise nothing", async () => {
  const page = await env.openProbe();
  await listen(page);
  const counts = await page.evaluate(() => {
    const s = window.probe!.settings;
    const log = (window as unknown as { heard: string[] }).heard;
    const during = (write: () => void) => {
      const before = log.length;
      write();
      return log.length - before;
    };
    return {
      baseUrl: during(() => s.setBaseUrl(" https://x.test/ ")),
      workdirTwice: during(() => {
        s.setPcWorkdir(" /home/a ");
        s.setPcWorkdir("/home/a");
      }),
      modeSame: during(() => {
        s.setDesktopMode("cloud");
        s.setDesktopMode("cloud");
      }),
      profileNone: during(() => s.saveProfile(null)),
      vps: during(() => s.saveVpsSession({ connected: true, host: "h", user: "u" })),
      silent: during(() => {
        s.setToken("t");
        s.saveTheme("dark");
        s.setActiveChatId("c");
        s.clearLocalData();
      }),
    };
  });
  expect(counts).toEqual({ baseUrl: 1, workdirTwice: 2, modeSame: 2, profileNone: 1, vps: 1, silent: 0 });
});

test("stored values read back normalised, and the session needs both URL and token", async () => {
  const page = await env.openProbe();
  const read = await page.evaluate(() => {
    const s = window.probe!.settings;
    const before = { session: s.hasSession(), auth: s.authHeaders(), user: s.currentUserId(), key: s.activeChatKey() };
    s.setBaseUrl("  https://x.test//  ");
    s.setToken("abc");
    s.setPcWorkdir("  /home/ann/work  ");
    s.saveProfile({ user_id: 42, username: "Ann", tokens_used: "5" });
    s.setActiveChatId("chat-1");
    window.localStorage.setItem("mrv_vps_session_v1", '{"connected":1,"host":" h ","user":null}');
    return {
      before,
      stored: window.localStorage.getItem("mrv_base_url"),
      baseUrl: s.getBaseUrl(),
      session: s.hasSession(),
      auth: s.authHeaders(),
      workdir: s.getPcWorkdir(),
      profile: s.loadProfile(),
      key: s.activeChatKey(),
      active: s.getActiveChatId(),
      vps: s.loadVpsSession(),
      rawProfile: window.localStorage.getItem("mrv_profile"),
    };
  });
  expect(read).toEqual({
    before: { session: false, auth: { Authorization: "Bearer " }, user: "anonymous", key: "mrv_active_chat:anonymous" },
    stored: "https://x.test/",
    baseUrl: "https://x.test",
    session: true,
    auth: { Authorization: "Bearer abc" },
    // Stored exactly as given: a folder name may begin or end with a blank.
    workdir: "  /home/ann/work  ",
    profile: { user_id: "42", username: "Ann", email: "" },
    key: "mrv_active_chat:42",
    active: "chat-1",
    vps: { connected: true, host: "h", user: "" },
    rawProfile: '{"user_id":42,"username":"Ann","tokens_used":"5"}',
  });
});

test("chats: create, save, titles, recency, delete and the active chat, all under the user's keys", async () => {
  const page = await env.openProbe({ local: { mrv_profile: '{"user_id":"u7"}' } });
  const result = await page.evaluate(() => {
    const c = window.probe!.chatStore;
    const s = window.probe!.settings;
    const a = c.createChat();
    const fresh = { index: c.loadChatIndex(), active: s.getActiveChatId(), messages: c.loadChatMessages(a) };
    c.upsertChatEntry(a, "draft\ntitle", 5, { runtimeType: "local", runtimeId: null, storageLocation: "local_cache", clientKind: "desktop" });
    c.saveChatMessages(a, [
      { role: "assistant", text: "hello" },
      { role: "user", text: "line one\nline two" },
    ]);
    const b = c.createChat();
    c.saveChatMessages(b, [{ role: "user", text: "второй" }]);
    const z = c.createChat();
    const keys = Object.keys(window.localStorage).sort();
    const afterSave = c.loadChatIndex().find((e) => e.id === a);
    // Times of their own, so that recency does not depend on the clock's resolution.
    c.upsertChatEntry(z, "z", 3000);
    c.upsertChatEntry(a, "a", 1000);
    c.upsertChatEntry(b, "b", 2000);
    const recency = c.listChatsByRecency().map((e) => e.id);
    c.deleteChat(a); // not active: the active chat stays
    const activeAfterOther = s.getActiveChatId();
    c.deleteChat(z); // active: the newest remaining becomes active
    const activeAfterActive = s.getActiveChatId();
    c.deleteChat(b); // the last: a fresh chat takes its place
    const last = c.loadChatIndex();
    return { a, b, z, fresh, keys, afterSave, recency, activeAfterOther, activeAfterActive, last, active: s.getActiveChatId() };
  });
  expect(result.a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  expect(result.fresh.index).toEqual([{ id: result.a, title: "Чат", updatedAt: expect.any(Number) }]);
  expect(result.fresh.active).toBe(result.a);
  expect(result.fresh.messages).toEqual([]);
  expect(result.keys).toEqual(
    [`mrv_active_chat:u7`, `mrv_chat_index:u7`, `mrv_msg_u7:${result.a}`, `mrv_msg_u7:${result.b}`, `mrv_msg_u7:${result.z}`, "mrv_profile"].sort(),
  );
  expect(result.afterSave).toEqual({
    id: result.a,
    title: "line one line two",
    updatedAt: expect.any(Number),
    runtimeType: "local",
    runtimeId: null,
    storageLocation: "local_cache",
    clientKind: "desktop",
  });
  expect(result.recency).toEqual([result.z, result.b, result.a]);
  expect(result.activeAfterOther).toBe(result.z);
  expect(result.activeAfterActive).toBe(result.b);
  expect(result.last).toEqual([{ id: result.active, title: "Чат", updatedAt: expect.any(Number) }]);
  expect([result.a, result.b, result.z]).not.toContain(result.active);
});

test("ensureActiveChat keeps a listed active chat, else takes the newest, else creates one; bad stored JSON reads empty", async () => {
  const page = await env.openProbe({
    local: {
      "mrv_chat_index:anonymous": JSON.stringify([
        { id: "old", title: "o", updatedAt: 1 },
        { id: "new", title: "n", updatedAt: 9 },
      ]),
      "mrv_active_chat:anonymous": "gone",
      "mrv_msg_anonymous:old": '{"not":"an array"}',
    },
  });
  const result = await page.evaluate(() => {
    const c = window.probe!.chatStore;
    const first = c.ensureActiveChat();
    const again = c.ensureActiveChat();
    const oldMessages = c.loadChatMessages("old");
    window.localStorage.setItem("mrv_chat_index:anonymous", "{broken");
    const brokenIndex = c.loadChatIndex();
    const created = c.ensureActiveChat();
    return { first, again, oldMessages, brokenIndex, created, index: c.loadChatIndex() };
  });
  expect(result.first).toBe("new");
  expect(result.again).toBe("new");
  expect(result.oldMessages).toEqual([]);
  expect(result.brokenIndex).toEqual([]);
  expect(result.index).toEqual([{ id: result.created, title: "Чат", updatedAt: expect.any(Number) }]);
});

test("sync merges the service's list, loads the target's history, makes it active and raises its events", async () => {
  const user = env.addUser({ user_id: "u1" });
  env.service.addChat(user.email, { id: "s-old", title: "Старый с сервера", updated_at: 1_600_000_000 });
  env.service.addChat(user.email, {
    id: "s-new",
    title: "Новый с сервера",
    updated_at: 1_700_000_000,
    runtime_type: "vps",
    messages: [
      { id: "2", role: "assistant", content: "Ответ", timestamp: 2 },
      { id: "1", role: "user", content: "Вопрос\nдлинный", timestamp: 1 },
    ],
  });
  const localOnly = { id: "local", title: "Локальный", updatedAt: 1_900_000_000_000 };
  const page = await env.openProbe({
    local: {
      ...env.signedInStorage(user),
      mrv_profile: '{"user_id":"u1"}',
      "mrv_chat_index:u1": JSON.stringify([{ id: "s-old", title: "local title", updatedAt: 5, runtimeType: "local" }, localOnly]),
      "mrv_msg_u1:local": '[{"role":"user","text":"мой"}]',
      "mrv_active_chat:u1": "local",
    },
  });
  await listen(page);
  const target = await page.evaluate(() => window.probe!.chatStore.syncChatsFromServer());
  expect(target).toBe("s-new");
  expect(await heard(page)).toEqual(["morvane-select-session:s-new", "morvane-sessions-changed"]);
  const local = await storageOf(page, "local");
  expect(local["mrv_active_chat:u1"]).toBe("s-new");
  expect(JSON.parse(local["mrv_msg_u1:s-new"])).toEqual([
    { role: "user", text: "Вопрос\nдлинный" },
    { role: "assistant", text: "Ответ" },
  ]);
  expect(local["mrv_msg_u1:local"]).toBe('[{"role":"user","text":"мой"}]');
  expect(local["mrv_msg_u1:s-old"]).toBeUndefined();
  const index = JSON.parse(local["mrv_chat_index:u1"]);
  expect(index.map((e: { id: string }) => e.id)).toEqual(["local", "s-old", "s-new"]);
  expect(index[0]).toEqual(localOnly);
  expect(index[1]).toEqual({
    id: "s-old",
    title: "Старый с сервера",
    updatedAt: 1_600_000_000_000,
    runtimeType: "sandbox",
    runtimeId: null,
    storageLocation: "server_db",
    clientKind: "desktop",
  });
  expect(index[2]).toMatchObject({ title: "Вопрос длинный", runtimeType: "vps" });
  expect(index[2].updatedAt).toBeGreaterThan(1_700_000_000_000);
});

test("sync keeps a listed active chat, changes nothing for an empty list, and stops after a failed chat fetch", async () => {
  const user = env.addUser({ user_id: "u2" });
  env.service.addChat(user.email, { id: "a", updated_at: 1, messages: [{ id: "m", role: "user", content: "из сервиса" }] });
  env.service.addChat(user.email, { id: "b", updated_at: 2 });
  const page = await env.openProbe({
    local: { ...env.signedInStorage(user), mrv_profile: '{"user_id":"u2"}', "mrv_active_chat:u2": "a" },
  });
  await listen(page);
  const sync = () => page.evaluate(() => window.probe!.chatStore.syncChatsFromServer().then((id) => ({ id }), (e: Error) => ({ error: e.message })));
  expect(await sync()).toEqual({ id: "a" });
  expect(await heard(page)).toEqual(["morvane-select-session:a", "morvane-sessions-changed"]);

  env.service.scriptReply({ method: "GET", path: "/api/chats", json: [] });
  const before = await storageOf(page, "local");
  expect(await sync()).toEqual({ id: "a" });
  expect(await storageOf(page, "local")).toEqual(before);
  expect(await heard(page)).toEqual([]);

  env.service.scriptReply({ method: "GET", path: "/api/chats", json: [{ id: "a", title: "Обновлён", updated_at: 3 }] });
  env.service.scriptReply({ method: "GET", path: "/api/chats/a", status: 502, text: "upstream" });
  expect(await sync()).toEqual({ error: "upstream" });
  const after = await storageOf(page, "local");
  expect(JSON.parse(after["mrv_chat_index:u2"]).find((e: { id: string }) => e.id === "a")).toMatchObject({ title: "Обновлён", updatedAt: 3000 });
  expect(after["mrv_msg_u2:a"]).toBe(before["mrv_msg_u2:a"]);
  expect(after["mrv_active_chat:u2"]).toBe("a");
  expect(await heard(page)).toEqual([]);
});

test("refresh replaces one chat's messages and leaves the active chat; a failed refresh changes nothing", async () => {
  const user = env.addUser({ user_id: "u3" });
  env.service.addChat(user.email, { id: "x", messages: [{ id: "1", role: "system", content: "с сервера" }] });
  const page = await env.openProbe({
    local: {
      ...env.signedInStorage(user),
      mrv_profile: '{"user_id":"u3"}',
      "mrv_active_chat:u3": "other",
      "mrv_msg_u3:x": '[{"role":"user","text":"локально"}]',
    },
  });
  await listen(page);
  const refresh = (id: string) =>
    page.evaluate((chatId) => window.probe!.chatStore.refreshChatFromServer(chatId).then(() => "ok", (e: Error) => e.message), id);
  expect(await refresh("missing")).toBe('{"detail":"Chat not found"}');
  expect((await storageOf(page, "local"))["mrv_msg_u3:x"]).toBe('[{"role":"user","text":"локально"}]');
  expect(await refresh("x")).toBe("ok");
  const local = await storageOf(page, "local");
  expect(JSON.parse(local["mrv_msg_u3:x"])).toEqual([{ role: "assistant", text: "с сервера" }]);
  expect(local["mrv_active_chat:u3"]).toBe("other");
  expect(await heard(page)).toEqual(["morvane-sessions-changed"]);
});
