import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { fieldAfterLabel, signInWithCard, storageOf, useE2E } from "./harness";

const env = useE2E();

const submit = (page: Page, name: "Войти" | "Создать аккаунт") => page.getByRole("button", { name, exact: true });
const errorText = (page: Page) => page.locator("form p").textContent();

async function fillRegister(page: Page, fields: { url: string; email: string; username: string; password: string; repeat: string }) {
  await page.getByRole("button", { name: "Регистрация", exact: true }).click();
  await fieldAfterLabel(page, "URL сервера").fill(fields.url);
  await fieldAfterLabel(page, "Имя пользователя").fill(fields.username);
  await fieldAfterLabel(page, "Email").fill(fields.email);
  await fieldAfterLabel(page, "Пароль").fill(fields.password);
  await fieldAfterLabel(page, "Повторите пароль").fill(fields.repeat);
}

test("a fresh start shows the sign-in card with the default server and sends nothing", async () => {
  const page = await env.openApp();
  await expect.poll(() => page.locator("h1").textContent()).toBe("MORVANE");
  expect(await page.locator("p").first().textContent()).toBe("Десктоп: чат (как на api.morvane.ru), VPS и инструменты ПК.");
  const url = fieldAfterLabel(page, "URL сервера");
  expect(await url.inputValue()).toBe("https://api.morvane.ru");
  expect(await url.getAttribute("placeholder")).toBe("https://api.morvane.ru");
  expect(await page.locator(".chip.on").textContent()).toBe("Вход");
  expect(await submit(page, "Войти").isDisabled()).toBe(true);
  await fieldAfterLabel(page, "Email").fill("a@b");
  expect(await submit(page, "Войти").isDisabled()).toBe(true);
  await fieldAfterLabel(page, "Пароль").fill(" ");
  expect(await submit(page, "Войти").isDisabled()).toBe(false);
  await url.fill("");
  expect(await submit(page, "Войти").isDisabled()).toBe(true);
  // Enter in a field does nothing while the button is disabled.
  await fieldAfterLabel(page, "Пароль").press("Enter");
  expect(await storageOf(page, "local")).toEqual({ mrv_theme: "light" });
  expect(env.service.requests()).toEqual([]);
  expect(env.pageErrors(page)).toEqual([]);
});

test("signing in stores the URL and the token, then the session check loads profile and chats", async () => {
  const user = env.addUser({ username: "Анна" });
  env.service.addChat(user.email, { id: "c1", title: "Старый", messages: [{ id: "m1", role: "user", content: "Привет" }] });
  const page = await env.openApp();
  await signInWithCard(page, env.service.url + "/", user);
  await expect.poll(() => page.locator(".mrv-mode-meta > div:first-child").textContent()).toBe("Анна");
  expect(await fieldAfterLabel(page, "URL сервера").count()).toBe(0);

  const local = await storageOf(page, "local");
  expect(local.mrv_base_url).toBe(env.service.url);
  expect(local.mrv_token).toMatch(/^tok_/);
  expect(JSON.parse(local.mrv_profile)).toMatchObject({ user_id: user.user_id, username: "Анна", email: user.email });

  const [login] = env.service.requests({ method: "POST", path: "/api/auth/login" });
  expect(login.bodyText).toBe(JSON.stringify({ email: user.email, password: user.password }));
  expect(login.headers["content-type"]).toBe("application/json");
  expect(login.headers.authorization).toBeUndefined();
  expect(env.service.requests({ method: "OPTIONS", path: "/api/auth/login" })).toHaveLength(1);
  const [me] = env.service.requests({ method: "GET", path: "/api/auth/me" });
  expect(me.headers.authorization).toBe("Bearer " + local.mrv_token);
  expect(env.service.requests({ method: "GET", path: "/api/chats" })).toHaveLength(1);
  expect(env.pageErrors(page)).toEqual([]);
});

test("Enter in a field submits the card", async () => {
  const user = env.addUser();
  const page = await env.openApp();
  await fieldAfterLabel(page, "URL сервера").fill(env.service.url);
  await fieldAfterLabel(page, "Email").fill(user.email);
  await fieldAfterLabel(page, "Пароль").fill(user.password);
  await fieldAfterLabel(page, "Email").press("Enter");
  await expect.poll(() => page.getByRole("button", { name: "Выйти" }).count()).toBe(1);
});

test.each([
  ["a refused sign-in shows the prefix, the status and the first 200 units of the body", 401, "Ж".repeat(150) + "x".repeat(350), "Вход: 401 " + "Ж".repeat(150) + "x".repeat(50)],
  ["an empty refusal leaves the message ending in the blank", 403, "", "Вход: 403 "],
])("%s", async (_name, status, body, message) => {
  env.service.scriptReply({ method: "POST", path: "/api/auth/login", status, text: body });
  const page = await env.openApp();
  await signInWithCard(page, env.service.url, { email: "a@b", password: "p" });
  await expect.poll(() => errorText(page)).toBe(message);
  expect(await submit(page, "Войти").isEnabled()).toBe(true);
  const local = await storageOf(page, "local");
  expect(local).toEqual({ mrv_base_url: env.service.url, mrv_theme: "light" });
});

test("the wrong password gives the service's refusal and stores no token", async () => {
  const user = env.addUser();
  const page = await env.openApp();
  await signInWithCard(page, env.service.url, { email: user.email, password: "wrong" });
  await expect.poll(() => errorText(page)).toBe('Вход: 401 {"detail":"Неверный email или пароль"}');
  expect((await storageOf(page, "local")).mrv_token).toBeUndefined();
});

test("the button reads … while a submission runs and comes back after a failure", async () => {
  env.service.scriptReply({ method: "POST", path: "/api/auth/login", status: 500, text: "later", hold: "login" });
  const page = await env.openApp();
  await signInWithCard(page, env.service.url, { email: "a@b", password: "p" });
  const busy = page.getByRole("button", { name: "…", exact: true });
  await expect.poll(() => busy.isDisabled()).toBe(true);
  // The mode buttons stay usable while the request runs; the submission keeps its mode.
  await page.getByRole("button", { name: "Регистрация", exact: true }).click();
  env.service.release("login");
  await expect.poll(() => errorText(page)).toBe("Вход: 500 later");
  expect(await submit(page, "Создать аккаунт").isDisabled()).toBe(true);
});

test.each([
  ["without access_token", { json: { token_type: "bearer" } }, "Сервер не выдал токен доступа (access_token)."],
  ["with an empty access_token", { json: { access_token: "" } }, "Сервер не выдал токен доступа (access_token)."],
])("an answer %s fails clearly and stores nothing", async (_name, reply, message) => {
  env.service.scriptReply({ method: "POST", path: "/api/auth/login", ...reply });
  const page = await env.openApp();
  await signInWithCard(page, env.service.url, { email: "a@b", password: "p" });
  await expect.poll(() => errorText(page)).toBe(message);
  expect((await storageOf(page, "local")).mrv_token).toBeUndefined();
  expect(env.service.requests({ path: "/api/auth/me" })).toEqual([]);
});

test("a successful answer that is not JSON shows the engine's syntax error", async () => {
  env.service.scriptReply({ method: "POST", path: "/api/auth/login", text: "<html>portal</html>", headers: { "Content-Type": "text/html" } });
  const page = await env.openApp();
  await signInWithCard(page, env.service.url, { email: "a@b", password: "p" });
  await expect.poll(() => errorText(page)).toMatch(/JSON/);
  expect((await storageOf(page, "local")).mrv_token).toBeUndefined();
});

test("an unreachable server shows the engine's network error", async () => {
  const closed = env.service.url.replace(/:\d+$/, ":9");
  const page = await env.openApp();
  await signInWithCard(page, closed, { email: "a@b", password: "p" });
  await expect.poll(() => errorText(page)).toBe("Failed to fetch");
});

test("a server URL of blanks is stored empty and the request goes to the page's own origin", async () => {
  const page = await env.openApp();
  await signInWithCard(page, "   ", { email: "a@b", password: "p" });
  await expect.poll(() => errorText(page)).toMatch(/JSON/);
  expect((await storageOf(page, "local")).mrv_base_url).toBe("");
  expect(env.service.requests()).toEqual([]);
});

test("registration: mismatch, button rules, kept fields and errors across mode switches", async () => {
  const page = await env.openApp();
  await fillRegister(page, { url: env.service.url + "/", email: "new@example.test", username: "", password: "pw1", repeat: "" });
  expect(await submit(page, "Создать аккаунт").isDisabled()).toBe(true);
  await page.getByRole("button", { name: "Вход", exact: true }).click();
  expect(await submit(page, "Войти").isEnabled()).toBe(true);
  await page.getByRole("button", { name: "Регистрация", exact: true }).click();
  await fieldAfterLabel(page, "Имя пользователя").fill("Новый");
  // An empty repeat field does not disable the button; the submission refuses without a request.
  await submit(page, "Создать аккаунт").click();
  await expect.poll(() => errorText(page)).toBe("Пароли не совпадают");
  expect(env.service.requests()).toEqual([]);
  expect(await storageOf(page, "local")).toEqual({ mrv_base_url: env.service.url, mrv_theme: "light" });
  expect(await fieldAfterLabel(page, "URL сервера").inputValue()).toBe(env.service.url + "/");

  await page.getByRole("button", { name: "Вход", exact: true }).click();
  expect(await errorText(page)).toBe("Пароли не совпадают");
  expect(await fieldAfterLabel(page, "Имя пользователя").count()).toBe(0);
  await page.getByRole("button", { name: "Регистрация", exact: true }).click();
  expect(await fieldAfterLabel(page, "Имя пользователя").inputValue()).toBe("Новый");
  expect(await fieldAfterLabel(page, "Пароль").getAttribute("autocomplete")).toBe("current-password");
  expect(await fieldAfterLabel(page, "Повторите пароль").getAttribute("autocomplete")).toBe("new-password");

  await fieldAfterLabel(page, "Повторите пароль").fill("pw1");
  await submit(page, "Создать аккаунт").click();
  await expect.poll(() => page.locator(".mrv-mode-meta > div:first-child").textContent()).toBe("Новый");
  const [register] = env.service.requests({ method: "POST", path: "/api/auth/register" });
  expect(register.bodyText).toBe(JSON.stringify({ email: "new@example.test", username: "Новый", password: "pw1" }));
  expect((await storageOf(page, "local")).mrv_token).toMatch(/^tok_/);
});

test("a refused registration shows its prefix and the body's start", async () => {
  const user = env.addUser();
  const page = await env.openApp();
  await fillRegister(page, { url: env.service.url, email: user.email, username: "x", password: "p", repeat: "p" });
  await submit(page, "Создать аккаунт").click();
  await expect.poll(() => errorText(page)).toBe('Регистрация: 409 {"detail":"Пользователь с таким email уже существует"}');
  env.service.scriptReply({ method: "POST", path: "/api/auth/register", status: 422, text: "y".repeat(300) });
  await submit(page, "Создать аккаунт").click();
  await expect.poll(() => errorText(page)).toBe("Регистрация: 422 " + "y".repeat(200));
});

test("a stored server URL fills the field without its trailing slash", async () => {
  const page = await env.openApp({ local: { mrv_base_url: "https://example.test/api/" } });
  expect(await fieldAfterLabel(page, "URL сервера").inputValue()).toBe("https://example.test/api");
});
