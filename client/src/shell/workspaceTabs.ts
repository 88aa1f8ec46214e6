// The three workspace tabs and the header texts worked out from the stored
// runtime settings.

import type { ProfileAnswer } from "../api";
import type { WorkspaceTab } from "../envContext";
import { getBaseUrl, getPcWorkdir, loadVpsSession, textOrEmpty, type VpsSession } from "../settings";

export const APP_TAB_KEY = "mrv_app_tab";

export const TAB_BUTTONS: { tab: WorkspaceTab; title: string; desc: string }[] = [
  { tab: "chat", title: "Чат", desc: "Анализ и диалог" },
  { tab: "vps", title: "VPS", desc: "SSH" },
  { tab: "pc", title: "Локальный агент", desc: "Windows" },
];

export interface RuntimeSnapshot {
  baseUrl: string;
  workdir: string;
  vps: VpsSession;
}

export interface TabDescriptor {
  title: string;
  badge: string;
  surface: string;
}

export function readRuntimeSnapshot(): RuntimeSnapshot {
  return { baseUrl: getBaseUrl(), workdir: getPcWorkdir(), vps: loadVpsSession() };
}

export function tabDescriptor(tab: WorkspaceTab, snapshot: RuntimeSnapshot): TabDescriptor {
  if (tab === "vps") {
    const { connected, user, host } = snapshot.vps;
    return {
      title: "VPS оператор",
      badge: connected ? "VPS" : "VPS · off",
      surface: connected ? (user || "root") + " @ " + host : "SSH не подключён",
    };
  }
  if (tab === "pc") return { title: "Локальный агент", badge: "ПК", surface: snapshot.workdir || "Папка не выбрана" };
  return { title: "Чат и анализ проекта", badge: "Skyloom", surface: "Диалог, чтение кода, разбор проекта" };
}

/** The user box: the name, then the token use when a limit is known, else the server address. */
export function userBoxLines(profile: ProfileAnswer, baseUrl: string): { name: string; tokens: string | null; url: string } {
  const limit = profile.tokens_limit;
  const hasLimit = limit !== undefined && limit !== null && limit !== 0;
  const used = profile.tokens_used;
  return {
    name: textOrEmpty(profile.username),
    tokens: hasLimit ? (used === undefined || used === null ? "" : String(used)) + " / " + String(limit) : null,
    url: baseUrl.replace(/^https?:\/\//, "") || "API",
  };
}

/** Remembers the tab for the environment text; a storage that refuses is ignored. */
export function storeAppTab(tab: WorkspaceTab): void {
  try {
    window.sessionStorage.setItem(APP_TAB_KEY, tab);
  } catch {
    // Session storage may be unavailable; the tab then reads as "chat".
  }
}
