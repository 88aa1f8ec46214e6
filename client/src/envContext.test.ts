import { describe, expect, it } from "vitest";
import { chatRuntimeFor, environmentText, parseAppTab, tabLabel, type EnvironmentFacts } from "./envContext";

const HEADING = "### Контекст среды MORVANE Desktop (обязательно учти в ответах и выборе инструментов)";
const TABS_CHAT =
  "Интерфейс: нативное приложение Windows (.exe), сейчас открыта вкладка: «Чат». Последняя переключённая вкладка (навигация): «Чат».";
const VPS_OFF =
  "SSH VPS: **не подключён** (или отключён). Удалённые команды агента не выполняются на VPS до успешного подключения на вкладке «VPS».";
const VPS_ON_TAIL =
  ". Инструменты терминала/файлов агента в этом аккаунте выполняются **на удалённом VPS**, а не на локальном ПК пользователя. Не утверждай, что работаешь только «локально на ПК», если нужно действовать на сервере — действуй на VPS.";
const MODE_PC =
  "Режим чата: **«Этот ПК»** — пользователь ожидает учёт локальных возможностей вкладки «ПК» (терминал PowerShell/CMD, рабочая папка, правка файлов).";
const MODE_CLOUD =
  "Режим чата: **«Облако»** — не подставляй автоматически пути с диска пользователя; фокус на облачной логике и общих шагах.";
const NO_FOLDER = "Рабочая папка на ПК ещё не выбрана — предложи открыть вкладку «ПК» и выбрать каталог.";
const CLOSING =
  "Не запрашивай пароли и секретные ключи в чате. Отвечай по сути; если нужен системный снимок — опирайся на факты из контекста выше.";

const off = { connected: false, host: "", user: "" };
const facts = (extra: Partial<EnvironmentFacts>): EnvironmentFacts => ({
  activeTab: "chat",
  lastTab: "chat",
  mode: "local_pc",
  vps: off,
  workdir: "",
  ...extra,
});

describe("environment text", () => {
  it.each([
    ["local PC without a folder", facts({}), [HEADING, TABS_CHAT, VPS_OFF, MODE_PC, NO_FOLDER, CLOSING]],
    [
      "local PC with a folder, inserted as is",
      facts({ workdir: "/home/ann/`proj`\nx" }),
      [HEADING, TABS_CHAT, VPS_OFF, MODE_PC, "Рабочая папка на ПК: `/home/ann/`proj`\nx`.", CLOSING],
    ],
    ["cloud never names the folder", facts({ mode: "cloud", workdir: "/home/ann" }), [HEADING, TABS_CHAT, VPS_OFF, MODE_CLOUD, CLOSING]],
    [
      "a connected session in local mode states both",
      facts({ vps: { connected: true, host: "vps.test", user: "deploy" } }),
      [HEADING, TABS_CHAT, "SSH VPS: **активна сессия** к серверу `vps.test` как пользователь `deploy`" + VPS_ON_TAIL, MODE_PC, NO_FOLDER, CLOSING],
    ],
    [
      "a connected session without a user shows '?'",
      facts({ mode: "cloud", vps: { connected: true, host: "h", user: "" } }),
      [HEADING, TABS_CHAT, "SSH VPS: **активна сессия** к серверу `h` как пользователь `?`" + VPS_ON_TAIL, MODE_CLOUD, CLOSING],
    ],
    [
      "a session marked connected without a host counts as not connected",
      facts({ mode: "cloud", vps: { connected: true, host: "", user: "u" } }),
      [HEADING, TABS_CHAT, VPS_OFF, MODE_CLOUD, CLOSING],
    ],
    [
      "the tab labels",
      facts({ activeTab: "vps", lastTab: "pc", mode: "cloud" }),
      [
        HEADING,
        "Интерфейс: нативное приложение Windows (.exe), сейчас открыта вкладка: «VPS (SSH)». Последняя переключённая вкладка (навигация): «Этот ПК».",
        VPS_OFF,
        MODE_CLOUD,
        CLOSING,
      ],
    ],
  ])("%s", (_name, given, lines) => {
    const text = environmentText(given);
    expect(text).toBe(lines.join("\n"));
    expect(text.endsWith("\n")).toBe(false);
  });

  it.each([
    ["vps", "vps"],
    ["VPS", "vps"],
    ["Pc", "pc"],
    ["chat", "chat"],
    ["other", "chat"],
    ["", "chat"],
    [null, "chat"],
  ] as const)("the stored tab %j counts as %j", (stored, tab) => {
    expect(parseAppTab(stored)).toBe(tab);
  });

  it("labels unknown tabs as the chat", () => {
    expect(["vps", "pc", "chat", "VPS"].map(tabLabel)).toEqual(["VPS (SSH)", "Этот ПК", "Чат", "Чат"]);
  });
});

describe("runtime fields", () => {
  it.each([
    [
      "a connected session wins over the mode",
      { connected: true, host: "h", user: "deploy" },
      "local_pc",
      { runtimeType: "vps", runtimeId: "deploy@h", storageLocation: "vps", clientKind: "desktop" },
    ],
    [
      "an empty user is root",
      { connected: true, host: "h", user: "" },
      "cloud",
      { runtimeType: "vps", runtimeId: "root@h", storageLocation: "vps", clientKind: "desktop" },
    ],
    [
      "local PC",
      off,
      "local_pc",
      { runtimeType: "local", runtimeId: "desktop-local-runtime", storageLocation: "local_cache", clientKind: "desktop" },
    ],
    [
      "cloud, also with a hostless session",
      { connected: true, host: "", user: "u" },
      "cloud",
      { runtimeType: "sandbox", runtimeId: null, storageLocation: "server_db", clientKind: "desktop" },
    ],
  ] as const)("%s", (_name, vps, mode, runtime) => {
    expect(chatRuntimeFor(vps, mode)).toEqual(runtime);
  });
});
