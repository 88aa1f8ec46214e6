// How the chat view draws the conversation; one record for every user of this
// web view, kept under its own key and normalised whenever it is read.

import { writeSetting } from "../settings";

export interface ChatPrefs {
  autoscroll: boolean;
  streamMarkdown: boolean;
  fontScalePct: number;
}

export const CHAT_PREFS_KEY = "mrv_chat_prefs_v1";
export const FONT_SCALE_MIN = 85;
export const FONT_SCALE_MAX = 130;
const BASE_FONT_PX = 14;

export function defaultChatPrefs(): ChatPrefs {
  return { autoscroll: true, streamMarkdown: false, fontScalePct: 100 };
}

function truthyFlag(value: unknown): boolean {
  if (value === true) return true;
  if (typeof value === "number") return value !== 0 && !Number.isNaN(value);
  if (typeof value === "string") return value !== "";
  return false;
}

export function parseChatPrefs(stored: string | null): ChatPrefs {
  if (stored === null) return defaultChatPrefs();
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return defaultChatPrefs();
  }
  if (typeof value !== "object" || value === null) return defaultChatPrefs();
  const record = value as Record<string, unknown>;
  const scale = record.fontScalePct;
  return {
    autoscroll: record.autoscroll !== false,
    streamMarkdown: truthyFlag(record.streamMarkdown),
    fontScalePct:
      typeof scale === "number" && scale >= FONT_SCALE_MIN && scale <= FONT_SCALE_MAX ? scale : 100,
  };
}

export function loadChatPrefs(): ChatPrefs {
  return parseChatPrefs(window.localStorage.getItem(CHAT_PREFS_KEY));
}

export function saveChatPrefs(prefs: ChatPrefs): void {
  writeSetting(
    CHAT_PREFS_KEY,
    JSON.stringify({ autoscroll: prefs.autoscroll, streamMarkdown: prefs.streamMarkdown, fontScalePct: prefs.fontScalePct }),
  );
}

/** The message text size in pixels for a scale in per cent. */
export function messageFontPx(fontScalePct: number): number {
  return (BASE_FONT_PX * fontScalePct) / 100;
}
