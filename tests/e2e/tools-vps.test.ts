import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { storageOf, useE2E } from "./harness";
import { storageSpy, storageWrites } from "./toolsHost";
import { openTools, showTab, treeLabels } from "./toolsPage";

const env = useE2E();

const STATUS = "/api/v1/vps/status";
const CONNECT = "/api/v1/vps/connect";
const DISCONNECT = "/api/v1/vps/disconnect";

const PASSWORD = "pw-Секрет-7731";
const KEY_BODY = "MIIEsecretkeybody9931";
const KEY = `-----BEGIN OPENSSH PRIVATE KEY-----\n${KEY_BODY}\n-----END OPENSSH PRIVATE KEY-----`;

const field = (page: Page, placeholder: string) => page.getByPlaceholder(placeholder, { exact: true });
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const answerBox = (page: Page) => page.locator(".mrv-card", { hasText: "Ответ API" }).locator("pre");
const stateText = (page: Page) => page.locator(".mrv-card", { hasText: "Состояние" }).locator("div", { hasText: /^(Готово|Выполняется запрос)$/ });
const errorCard = (page: Page) => page.locator(".mrv-card", { has: page.locator('div[style*="color: rgb(192, 57, 43)"]') });
const storedSession = async (page: Page) => JSON.parse((await storageOf(page, "local")).mrv_vps_session_v1 ?? "null");
// The calls themselves, not their CORS preflights.
const requestsTo = (path: string) => env.service.requests({ method: path === STATUS ? "GET" : "POST", path });

/** No write to either storage, at any moment, held the password or the key. */
async function expectNoSecretStored(page: Page): Promise<void> {
  const written = (await storageWrites(page)).map((w) => `${w.key}=${w.value}`).join("\n");
  const stored = JSON.stringify([await storageOf(page, "local"), await storageOf(page, "session")]);
  for (const text of [written, stored]) {
    expect(text).not.toContain(PASSWORD);
    expect(text).not.toContain(KEY_BODY);
  }
}

test("connect, status and disconnect: the exact requests, the stored session, the header and the connections panel", async () => {
  const user = env.addUser();
  env.service.scriptReply({ method: "GET", path: STATUS, hold: "status", json: { connected: false } });
  const page = await openTools(env, user, { initScripts: [storageSpy] });
  await showTab(page, "vps");

  // The status is asked at once; until it answers the box shows the dash and the buttons wait.
  await env.service.waitForHold("status");
  expect(await answerBox(page).innerText()).toBe("—");
  expect(await stateText(page).innerText()).toBe("Выполняется запрос");
  for (const name of ["Подключить", "Отключить", "Статус"]) expect(await button(page, name).isDisabled()).toBe(true);
  env.service.release("status");
  await expect.poll(() => stateText(page).innerText()).toBe("Готово");
  expect(await answerBox(page).innerText()).toBe('{\n  "connected": false\n}');
  expect(await storedSession(page)).toEqual({ connected: false, host: "", user: "" });
  expect(await field(page, "Пользователь").inputValue()).toBe("root");
  expect(await button(page, "Подключить").isDisabled()).toBe(true);

  await field(page, "Хост").fill("  vps.example.test ");
  await field(page, "Пользователь").fill("deploy");
  await field(page, "Пароль").fill(PASSWORD);
  await field(page, "PEM ключ (опц.)").fill(KEY);
  await button(page, "Подключить").click();
  await expect.poll(() => storedSession(page)).toEqual({ connected: true, host: "vps.example.test", user: "deploy" });
  const [connect] = requestsTo(CONNECT);
  expect(JSON.parse(connect.bodyText)).toEqual({ host: "  vps.example.test ", user: "deploy", password: PASSWORD, key: KEY });
  expect(connect.headers.authorization).toBe(`Bearer ${user.token}`);
  expect(JSON.parse(await answerBox(page).innerText())).toEqual({
    connected: true,
    host: "  vps.example.test ",
    user: "deploy",
    message: "Подключено",
  });
  // The fields keep what was typed; the header and the panel follow the stored session.
  expect(await field(page, "Пароль").inputValue()).toBe(PASSWORD);
  await expect.poll(() => page.locator(".mrv-workspace-head").innerText()).toContain("deploy @ vps.example.test");
  await expect.poll(async () => (await treeLabels(page))[0]).toBe("SSH deploy@vps.example.test");

  // A status that says connected stores nothing.
  const writesBefore = (await storageWrites(page)).filter((w) => w.key === "mrv_vps_session_v1").length;
  await button(page, "Статус").click();
  await expect.poll(() => requestsTo(STATUS).length).toBe(2);
  await expect.poll(() => stateText(page).innerText()).toBe("Готово");
  expect((await storageWrites(page)).filter((w) => w.key === "mrv_vps_session_v1").length).toBe(writesBefore);

  // On the chat tab a connected session shows the VPS rows.
  await showTab(page, "chat");
  await expect.poll(async () => (await treeLabels(page))[0]).toBe("SSH deploy@vps.example.test");

  // A new visit starts with empty fields and asks the status again.
  await showTab(page, "vps");
  await expect.poll(() => requestsTo(STATUS).length).toBe(3);
  expect(await field(page, "Хост").inputValue()).toBe("");
  expect(await field(page, "Пароль").inputValue()).toBe("");
  await expect.poll(() => stateText(page).innerText()).toBe("Готово");

  await button(page, "Отключить").click();
  await expect.poll(() => requestsTo(STATUS).length).toBe(4);
  await expect.poll(() => answerBox(page).innerText()).toBe('{\n  "connected": false,\n  "host": "",\n  "user": ""\n}');
  expect(requestsTo(DISCONNECT).length).toBe(1);
  expect(await storedSession(page)).toEqual({ connected: false, host: "", user: "" });
  await showTab(page, "chat");
  await expect.poll(() => treeLabels(page)).toEqual(["Рабочая папка не выбрана", "Вкладка «Локальный агент» → «Выбрать папку»"]);

  await expectNoSecretStored(page);
  expect(env.pageErrors(page)).toEqual([]);
});

test("failures: the error card, the 401 hint wherever the text holds 401, nothing stored, the answer kept", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { initScripts: [storageSpy] });
  await showTab(page, "vps");
  await expect.poll(() => answerBox(page).innerText()).toContain('"connected": false');
  const shownAnswer = await answerBox(page).innerText();
  await field(page, "Хост").fill("h");
  await field(page, "Пароль").fill(PASSWORD);

  const cases = [
    { status: 401, text: "unauthorized", error: "VPS connect: 401 unauthorized", hint: true },
    { status: 500, text: "boom", error: "VPS connect: 500 boom", hint: false },
    { status: 502, text: "upstream said 401", error: "VPS connect: 502 upstream said 401", hint: true },
  ];
  for (const { status, text, error, hint } of cases) {
    env.service.scriptReply({ method: "POST", path: CONNECT, status, text });
    await button(page, "Подключить").click();
    await expect.poll(() => errorCard(page).innerText()).toContain(error);
    expect((await errorCard(page).innerText()).includes("Проверьте логин и URL сервера.")).toBe(hint);
    expect(await answerBox(page).innerText()).toBe(shownAnswer);
    expect(await storedSession(page)).toEqual({ connected: false, host: "", user: "" });
  }

  // The next operation clears the error; empty password and key travel as null, a blank key as itself.
  await field(page, "Пароль").fill("");
  await field(page, "PEM ключ (опц.)").fill(" ");
  await field(page, "Хост").fill("   ");
  await button(page, "Подключить").click();
  await expect.poll(() => requestsTo(CONNECT).length).toBe(4);
  await expect.poll(() => errorCard(page).count()).toBe(0);
  expect(JSON.parse(requestsTo(CONNECT)[3].bodyText)).toEqual({ host: "   ", user: "root", password: null, key: " " });

  // A disconnection whose status then fails: the status error shows, the session is stored disconnected.
  env.service.scriptReply({ method: "GET", path: STATUS, status: 503, text: "down for 401 reasons" });
  await button(page, "Отключить").click();
  await expect.poll(() => errorCard(page).innerText()).toContain("VPS status: 503 down for 401 reasons");
  expect(await errorCard(page).innerText()).toContain("user_jwt");
  expect(await storedSession(page)).toEqual({ connected: false, host: "", user: "" });

  await expectNoSecretStored(page);
});
