import { expect, test } from "vitest";
import { runtimeBadge } from "./ChatRail";
import { tabDescriptor, userBoxLines, type RuntimeSnapshot } from "./workspaceTabs";

const off: RuntimeSnapshot = { baseUrl: "https://api.example", workdir: "", vps: { connected: false, host: "h", user: "u" } };

test.each([
  ["chat", off, { title: "Чат и анализ проекта", badge: "Skyloom", surface: "Диалог, чтение кода, разбор проекта" }],
  ["vps", off, { title: "VPS оператор", badge: "VPS · off", surface: "SSH не подключён" }],
  ["vps", { ...off, vps: { connected: true, host: "10.0.0.5", user: "deploy" } }, { title: "VPS оператор", badge: "VPS", surface: "deploy @ 10.0.0.5" }],
  ["vps", { ...off, vps: { connected: true, host: "", user: "" } }, { title: "VPS оператор", badge: "VPS", surface: "root @ " }],
  ["pc", off, { title: "Локальный агент", badge: "ПК", surface: "Папка не выбрана" }],
  ["pc", { ...off, workdir: "/home/u/work" }, { title: "Локальный агент", badge: "ПК", surface: "/home/u/work" }],
] as const)("the header of %s", (tab, snapshot, expected) => {
  expect(tabDescriptor(tab, snapshot)).toEqual(expected);
});

test.each([
  ["a token limit", { username: "Анна", tokens_used: 12, tokens_limit: 100 }, "https://x", { name: "Анна", tokens: "12 / 100" }],
  ["a limit without use", { username: "Анна", tokens_limit: 100 }, "https://x", { name: "Анна", tokens: " / 100" }],
  ["a limit of 0", { username: "Анна", tokens_used: 3, tokens_limit: 0 }, "https://api.x/v1", { tokens: null, url: "api.x/v1" }],
  ["no limit, http", {}, "http://127.0.0.1:8000", { name: "", tokens: null, url: "127.0.0.1:8000" }],
  ["an upper-case scheme", {}, "HTTPS://Host", { tokens: null, url: "HTTPS://Host" }],
  ["a scheme alone", {}, "https://", { tokens: null, url: "API" }],
  ["no address", {}, "", { tokens: null, url: "API" }],
])("the user box with %s", (_name, profile, baseUrl, expected) => {
  expect(userBoxLines(profile, baseUrl)).toMatchObject(expected);
});

test.each([
  ["vps", "VPS"],
  ["local", "LOCAL"],
  ["sandbox", "SANDBOX"],
  ["unknown", "SANDBOX"],
  [undefined, "SANDBOX"],
])("a chat of runtime %s shows %s", (runtime, badge) => {
  expect(runtimeBadge(runtime)).toBe(badge);
});
