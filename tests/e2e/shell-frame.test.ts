import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { signInWithCard, storageOf, useE2E } from "./harness";
import { openChat } from "./chatPage";

const env = useE2E();

const mode = (page: Page, name: string) => page.locator(".mrv-mode-button", { hasText: name });
const header = (page: Page) =>
  page.locator(".mrv-workspace-head-main").evaluate((node) => [...node.children].map((child) => child.textContent));
const userBox = (page: Page) => page.locator(".mrv-mode-meta").evaluate((node) => [...node.children].map((c) => [c.className, c.textContent]));

test("the header names the tab and its runtime; the user box shows the token use", async () => {
  const user = env.addUser({ username: "Анна" });
  // The VPS panel asks the service for the session when it opens, and stores what it hears.
  const connect = await fetch(env.service.url + "/api/v1/vps/connect", {
    method: "POST",
    headers: { Authorization: "Bearer " + user.token, "Content-Type": "application/json" },
    body: JSON.stringify({ host: "10.1.1.1", user: "deploy", password: "p", key: null }),
  });
  expect(connect.ok).toBe(true);
  const page = await openChat(env, user, {
    local: { mrv_vps_session_v1: JSON.stringify({ connected: true, host: "10.1.1.1", user: "deploy" }), mrv_pc_workdir: "/home/anna/work" },
  });
  expect(await header(page)).toEqual(["Skyloom", "Чат и анализ проекта", "Диалог, чтение кода, разбор проекта"]);
  expect(await page.locator(".mrv-mode-button.active .mrv-mode-title").textContent()).toBe("Чат");
  expect(await userBox(page)).toEqual([["mrv-mode-meta-name", "Анна"], ["", "0 / 100000"]]);
  const status = page.waitForEvent("requestfinished", (r) => r.url().endsWith("/api/v1/vps/status"));
  await mode(page, "VPS").click();
  expect(await header(page)).toEqual(["VPS", "VPS оператор", "deploy @ 10.1.1.1"]);
  await status;
  // A stored change reaches the header through the runtime event.
  await page.evaluate(() => {
    localStorage.setItem("mrv_vps_session_v1", JSON.stringify({ connected: true, host: "h2", user: "ops" }));
    window.dispatchEvent(new CustomEvent("morvane-runtime-sync"));
  });
  await expect.poll(() => header(page)).toEqual(["VPS", "VPS оператор", "ops @ h2"]);
  await mode(page, "Локальный агент").click();
  expect(await header(page)).toEqual(["ПК", "Локальный агент", "/home/anna/work"]);
});

test("without a token limit the user box shows the server address without its scheme", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "GET", path: "/api/auth/me", json: { user_id: user.user_id, username: "Б", tokens_limit: 0, tokens_used: 5 } });
  const page = await openChat(env, user);
  expect(await userBox(page)).toEqual([["mrv-mode-meta-name", "Б"], ["mrv-mode-meta-url", env.service.url.replace("http://", "")]]);
});

test("after a sign-out and a new sign-in the shell opens on the tab of before; the theme stays but is no longer stored", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  await page.locator(".mrv-mode-rail > button.mrv-btn-ghost").click();
  await mode(page, "VPS").click();
  await page.getByRole("button", { name: "Выйти", exact: true }).click();
  await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
  expect((await storageOf(page, "session")).mrv_app_tab).toBe("vps");
  expect((await storageOf(page, "local")).mrv_theme).toBeUndefined();
  await signInWithCard(page, env.service.url, user);
  await page.locator(".mrv-workspace-title").waitFor();
  expect(await page.locator(".mrv-workspace-title").textContent()).toBe("VPS оператор");
  expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
  expect((await storageOf(page, "local")).mrv_theme).toBeUndefined();
});

test("a stored theme of DARK is applied and written back as dark", async () => {
  const user = env.addUser();
  const page = await openChat(env, user, { local: { mrv_theme: "DARK" } });
  expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
  expect((await storageOf(page, "local")).mrv_theme).toBe("dark");
});

test("the file editor opens on an open-file event with a path, follows a second one, and closes", async () => {
  const user = env.addUser();
  const page = await openChat(env, user);
  const raise = (detail: unknown) => page.evaluate((d) => window.dispatchEvent(new CustomEvent("morvane-open-file", { detail: d })), detail);
  await raise({});
  await raise({ path: "" });
  await raise(null);
  expect(await page.locator(".mrv-modal-editor").count()).toBe(0);
  await raise({ path: "/home/u/a.txt" });
  const head = page.locator(".mrv-modal-head > div");
  await expect.poll(() => head.textContent()).toBe("/home/u/a.txt");
  await raise({ path: "/home/u/b.txt" });
  await expect.poll(() => head.textContent()).toBe("/home/u/b.txt");
  await page.getByRole("button", { name: "Закрыть", exact: true }).click();
  expect(await page.locator(".mrv-modal-editor").count()).toBe(0);
});
