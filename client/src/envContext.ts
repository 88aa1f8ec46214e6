// What the agent is told about the user's environment with every message: the
// environment text (sent as client_context) and the runtime fields that say
// where the agent's tools run.

import type { ChatRuntime } from "./api";
import { getPcWorkdir, loadVpsSession, type DesktopMode, type VpsSession } from "./settings";

export type WorkspaceTab = "chat" | "vps" | "pc";

const APP_TAB_KEY = "mrv_app_tab";

export function parseAppTab(stored: string | null): WorkspaceTab {
  const tab = (stored ?? "chat").toLowerCase();
  return tab === "vps" || tab === "pc" ? tab : "chat";
}

/** The tab last written by the application shell; "chat" for anything else, storage failures included. */
export function lastAppTab(): WorkspaceTab {
  try {
    return parseAppTab(window.sessionStorage.getItem(APP_TAB_KEY));
  } catch {
    return "chat";
  }
}

export function tabLabel(tab: string): string {
  if (tab === "vps") return "VPS (SSH)";
  if (tab === "pc") return "Этот ПК";
  return "Чат";
}

function isConnected(session: VpsSession): boolean {
  return session.connected && session.host !== "";
}

/** Everything the environment text depends on, read at the moment of a send. */
export interface EnvironmentFacts {
  activeTab: string;
  lastTab: string;
  mode: DesktopMode;
  vps: VpsSession;
  workdir: string;
}

export function environmentText({ activeTab, lastTab, mode, vps, workdir }: EnvironmentFacts): string {
  const lines = [
    "### Контекст среды MORVANE Desktop (обязательно учти в ответах и выборе инструментов)",
    "Интерфейс: нативное приложение Windows (.exe), сейчас открыта вкладка: «" +
      tabLabel(activeTab) +
      "». Последняя переключённая вкладка (навигация): «" +
      tabLabel(lastTab) +
      "».",
  ];
  if (isConnected(vps)) {
    lines.push(
      "SSH VPS: **активна сессия** к серверу `" +
        vps.host +
        "` как пользователь `" +
        (vps.user || "?") +
        "`. Инструменты терминала/файлов агента в этом аккаунте выполняются **на удалённом VPS**, а не на локальном ПК пользователя. Не утверждай, что работаешь только «локально на ПК», если нужно действовать на сервере — действуй на VPS.",
    );
  } else {
    lines.push(
      "SSH VPS: **не подключён** (или отключён). Удалённые команды агента не выполняются на VPS до успешного подключения на вкладке «VPS».",
    );
  }
  if (mode === "local_pc") {
    lines.push(
      "Режим чата: **«Этот ПК»** — пользователь ожидает учёт локальных возможностей вкладки «ПК» (терминал PowerShell/CMD, рабочая папка, правка файлов).",
    );
    lines.push(
      workdir !== ""
        ? "Рабочая папка на ПК: `" + workdir + "`."
        : "Рабочая папка на ПК ещё не выбрана — предложи открыть вкладку «ПК» и выбрать каталог.",
    );
  } else {
    lines.push(
      "Режим чата: **«Облако»** — не подставляй автоматически пути с диска пользователя; фокус на облачной логике и общих шагах.",
    );
  }
  lines.push(
    "Не запрашивай пароли и секретные ключи в чате. Отвечай по сути; если нужен системный снимок — опирайся на факты из контекста выше.",
  );
  return lines.join("\n");
}

export function buildEnvironmentContext(activeTab: string, mode: DesktopMode): string {
  return environmentText({ activeTab, lastTab: lastAppTab(), mode, vps: loadVpsSession(), workdir: getPcWorkdir() });
}

/** The VPS session decides before the desktop mode. */
export function chatRuntimeFor(vps: VpsSession, mode: DesktopMode): ChatRuntime {
  if (isConnected(vps)) {
    return { runtimeType: "vps", runtimeId: (vps.user || "root") + "@" + vps.host, storageLocation: "vps", clientKind: "desktop" };
  }
  if (mode === "local_pc") {
    return { runtimeType: "local", runtimeId: "desktop-local-runtime", storageLocation: "local_cache", clientKind: "desktop" };
  }
  return { runtimeType: "sandbox", runtimeId: null, storageLocation: "server_db", clientKind: "desktop" };
}

export function currentChatRuntime(mode: DesktopMode): ChatRuntime {
  return chatRuntimeFor(loadVpsSession(), mode);
}
