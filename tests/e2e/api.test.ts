import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { parseMultipart, type ScriptedReply } from "../fake-service/index.js";
import { useE2E } from "./harness";

const env = useE2E();

type Outcome = { ok: true; value: unknown } | { ok: false; name: string; message: string };
type ApiName = "registerAccount" | "signIn" | "fetchMe" | "listChats" | "fetchChat" | "fetchVpsStatus" | "connectVps" | "disconnectVps" | "confirmAction" | "rejectAction";

/** Calls one ApiClient function in the page and gives its value or its failure. */
function call(page: Page, name: ApiName, ...args: unknown[]): Promise<Outcome> {
  return page.evaluate(
    async ({ name, args }) => {
      const fn = window.probe!.api[name] as (...a: unknown[]) => Promise<unknown>;
      try {
        return { ok: true as const, value: await fn(...args) };
      } catch (error) {
        const e = error as Error;
        return { ok: false as const, name: e.name, message: e.message };
      }
    },
    { name, args },
  );
}

async function signedInProbe() {
  const user = env.addUser();
  const page = await env.openProbe({ local: env.signedInStorage(user) });
  return { user, page };
}

const long = "д".repeat(250) + "z".repeat(250);

test.each<[ApiName, unknown[], string, string, string]>([
  ["registerAccount", ["e", "u", "p"], "POST /api/auth/register", "Регистрация: 418 " + long.slice(0, 200), "Регистрация: 418 "],
  ["signIn", ["e", "p"], "POST /api/auth/login", "Вход: 418 " + long.slice(0, 200), "Вход: 418 "],
  ["fetchMe", [], "GET /api/auth/me", "Профиль: 418", "Профиль: 418"],
  ["fetchVpsStatus", [], "GET /api/v1/vps/status", "VPS status: 418 " + long.slice(0, 300), "VPS status: 418 "],
  ["connectVps", [{ host: "h", user: "u", password: "p", key: null }], "POST /api/v1/vps/connect", "VPS connect: 418 " + long.slice(0, 400), "VPS connect: 418 "],
  ["disconnectVps", [], "POST /api/v1/vps/disconnect", "VPS disconnect: 418", "VPS disconnect: 418"],
  ["confirmAction", ["c1"], "POST /api/v1/confirm/c1", "Confirm: 418 " + long.slice(0, 300), "Confirm: 418 "],
  ["rejectAction", ["c1"], "POST /api/v1/confirm/c1/reject", "Reject confirm: 418 " + long.slice(0, 300), "Reject confirm: 418 "],
])("%s: a refusal gives the prefix, the status and the right cut of the body", async (name, args, route, withBody, withoutBody) => {
  const { page } = await signedInProbe();
  const [method, path] = route.split(" ");
  env.service.scriptReply({ method, path, status: 418, text: long });
  expect(await call(page, name, ...args)).toEqual({ ok: false, name: "Error", message: withBody });
  env.service.scriptReply({ method, path, status: 418 });
  expect(await call(page, name, ...args)).toEqual({ ok: false, name: "Error", message: withoutBody });
});

test.each<[ApiName, unknown[], string, string]>([
  ["listChats", [], "GET /api/chats", "Не удалось загрузить чаты"],
  ["fetchChat", ["c"], "GET /api/chats/c", "Не удалось открыть чат"],
])("%s: refusals give the whole body or the fallback, HTML gives the fixed text", async (name, args, route, fallback) => {
  const { page } = await signedInProbe();
  const [method, path] = route.split(" ");
  const html = "<!doctype html><html><body>" + "x".repeat(600) + "</body></html>";
  const cases: [ScriptedReply, string][] = [
    [{ status: 404, text: html, headers: { "Content-Type": "text/html" } }, html],
    [{ status: 500 }, fallback],
    [{ status: 200, text: html, headers: { "Content-Type": "text/html" } }, "Сервер вернул HTML вместо JSON. Проверьте URL API."],
    [{ status: 200, text: "\n \n<p>", headers: { "Content-Type": "application/json" } }, "Сервер вернул HTML вместо JSON. Проверьте URL API."],
    [{ status: 200, json: [], headers: { "Content-Type": "Text/HTML; charset=UTF-8" } }, "Сервер вернул HTML вместо JSON. Проверьте URL API."],
  ];
  for (const [reply, message] of cases) {
    env.service.scriptReply({ method, path, ...reply });
    expect(await call(page, name, ...args)).toEqual({ ok: false, name: "Error", message });
  }
  env.service.scriptReply({ method, path, status: 200, text: "" });
  expect(await call(page, name, ...args)).toMatchObject({ ok: false, name: "SyntaxError" });
});

test("requests carry the bearer token, encode ids as one path segment and send exact bodies", async () => {
  const { user, page } = await signedInProbe();
  env.service.addConfirmation("a/b c");
  env.service.addConfirmation("r?#");
  await call(page, "fetchChat", "a/b#c?d e");
  expect(await call(page, "confirmAction", "a/b c")).toEqual({ ok: true, value: { ok: true, id: "a/b c", status: "accepted" } });
  expect(await call(page, "rejectAction", "r?#")).toEqual({ ok: true, value: { ok: true, id: "r?#", status: "rejected" } });
  expect(await call(page, "connectVps", { host: "vps.test", user: "root", password: null, key: "-----BEGIN KEY-----" })).toMatchObject({
    ok: true,
    value: { connected: true, host: "vps.test", user: "root" },
  });
  expect(await call(page, "fetchVpsStatus")).toEqual({ ok: true, value: { connected: true, host: "vps.test", user: "root" } });
  expect(await call(page, "disconnectVps")).toEqual({ ok: true, value: { connected: false } });

  const sent = env.service.requests({ method: /GET|POST/ });
  expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([
    "GET /api/chats/a%2Fb%23c%3Fd%20e",
    "POST /api/v1/confirm/a%2Fb%20c",
    "POST /api/v1/confirm/r%3F%23/reject",
    "POST /api/v1/vps/connect",
    "GET /api/v1/vps/status",
    "POST /api/v1/vps/disconnect",
  ]);
  for (const request of sent) expect(request.headers.authorization).toBe("Bearer " + user.token);
  expect(sent[1].bodyText).toBe("");
  expect(sent[1].headers["content-type"]).toBeUndefined();
  expect(sent[3].bodyText).toBe('{"host":"vps.test","user":"root","password":null,"key":"-----BEGIN KEY-----"}');
  expect(sent[3].headers["content-type"]).toBe("application/json");
  expect(sent[5].bodyText).toBe("{}");
  expect(sent[5].headers["content-type"]).toBe("application/json");
  // A second answer to the same confirmation is the service's refusal, with the prefix.
  expect(await call(page, "confirmAction", "a/b c")).toEqual({
    ok: false,
    name: "Error",
    message: 'Confirm: 409 {"detail":"Confirmation already accepted"}',
  });
});

test("a successful disconnect with an empty body fails with the engine's syntax error", async () => {
  const { page } = await signedInProbe();
  env.service.scriptReply({ method: "POST", path: "/api/v1/vps/disconnect", status: 200 });
  expect(await call(page, "disconnectVps")).toMatchObject({ ok: false, name: "SyntaxError" });
});

test("the chat list and one chat are mapped from the service's answers", async () => {
  const { user, page } = await signedInProbe();
  env.service.addChat(user.email, {
    id: "c1",
    title: "Первый",
    updated_at: 1_700_000_000,
    messages: [
      { id: "m2", role: "assistant", content: "ответ", timestamp: 1_700_000_002 },
      { id: "m1", role: "user", content: "вопрос", timestamp: 1_700_000_001 },
    ],
  });
  env.service.scriptReply({ method: "GET", path: "/api/chats", json: [{ id: 0 }, null, { id: 7, title: "" }, "junk"] });
  expect(await call(page, "listChats")).toEqual({
    ok: true,
    value: [
      { id: "7", title: "Чат", updatedAt: expect.any(Number), pinned: false, runtimeType: "sandbox", runtimeId: null, storageLocation: "server_db", clientKind: "unknown" },
    ],
  });
  expect(await call(page, "fetchChat", "c1")).toEqual({
    ok: true,
    value: {
      id: "c1",
      title: "Первый",
      updatedAt: 1_700_000_000_000,
      pinned: false,
      runtimeType: "sandbox",
      runtimeId: null,
      storageLocation: "server_db",
      clientKind: "desktop",
      messages: [
        { id: "m1", role: "user", text: "вопрос", createdAt: 1_700_000_001_000 },
        { id: "m2", role: "assistant", text: "ответ", createdAt: 1_700_000_002_000 },
      ],
    },
  });
});

test("attachments go as one multipart part per file, in order; an empty list sends nothing", async () => {
  const { user, page } = await signedInProbe();
  const results = await page.evaluate(async () => {
    const { ingestFiles } = window.probe!.api;
    const empty = await ingestFiles([]);
    const sent = await ingestFiles([
      { name: "same.txt", blob: new Blob(["первый"], { type: "text/plain" }) },
      { name: "same.txt", blob: new Blob([new Uint8Array([0, 1, 2])]) },
    ]);
    return { empty, sent };
  });
  expect(results.empty).toEqual({ success: true, appendix_markdown: "", files: [] });
  expect(results.sent).toMatchObject({ success: true, files: [{ name: "same.txt" }, { name: "same.txt" }] });
  const [ingest] = env.service.requests({ path: "/api/v1/files/ingest" }).filter((r) => r.method === "POST");
  expect(env.service.requests({ method: "POST" })).toHaveLength(1);
  expect(ingest.headers.authorization).toBe("Bearer " + user.token);
  const contentType = String(ingest.headers["content-type"]);
  expect(contentType).toMatch(/^multipart\/form-data; boundary=/);
  const parts = parseMultipart(ingest.body, contentType);
  expect(parts.map((p) => [p.name, p.filename, p.contentType, Buffer.from(p.data).toString("hex")])).toEqual([
    ["files", "same.txt", "text/plain", Buffer.from("первый").toString("hex")],
    ["files", "same.txt", "application/octet-stream", "000102"],
  ]);
});

test("the base URL is used exactly: a path after the host stays, an empty one means the page's origin", async () => {
  const user = env.addUser();
  const page = await env.openProbe({ local: { mrv_base_url: env.service.url + "/api", mrv_token: user.token } });
  expect(await call(page, "fetchMe")).toEqual({ ok: false, name: "Error", message: "Профиль: 404" });
  expect(env.service.requests({ method: "GET" }).map((r) => r.path)).toEqual(["/api/api/auth/me"]);

  env.service.clearRequests();
  await page.evaluate(() => window.localStorage.setItem("mrv_base_url", ""));
  // The page's own server answers with the app's HTML page.
  expect(await call(page, "fetchMe")).toMatchObject({ ok: false, name: "SyntaxError" });
  expect(env.service.requests()).toEqual([]);
});
