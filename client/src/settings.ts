// Settings and sign-in state kept in the web view's local storage. Every read
// goes to storage (no cache), so a write anywhere is seen by the next read.

import { WindowEvent } from "./windowEvents";
import { failureText } from "./failureText";

export const DEFAULT_BASE_URL = "https://api.morvane.ru";

export type Theme = "light" | "dark";
export type DesktopMode = "cloud" | "local_pc";

export interface UserProfile {
  user_id: string;
  username: string;
  email: string;
  tariff?: string;
  tokens_used?: number;
  tokens_limit?: number;
}

export interface VpsSession {
  connected: boolean;
  host: string;
  user: string;
}

const KEY_BASE_URL = "mrv_base_url";
const KEY_TOKEN = "mrv_token";
const KEY_THEME = "mrv_theme";
const KEY_PC_WORKDIR = "mrv_pc_workdir";
const KEY_DESKTOP_MODE = "mrv_desktop_mode";
const KEY_PROFILE = "mrv_profile";
const KEY_ACTIVE_CHAT_PREFIX = "mrv_active_chat:";
const KEY_VPS_SESSION = "mrv_vps_session_v1";

const ANONYMOUS_USER = "anonymous";

/** Missing, null, false, 0 and "" all count as "not given". */
export function isBlank(value: unknown): boolean {
  return value === undefined || value === null || value === false || value === 0 || value === "";
}

/** The text of a value: texts as they are, anything else in its standard text form. */
export function textOf(value: unknown): string {
  return typeof value === "string" ? value : String(value);
}

/** Like `textOf`, but blank values give the empty text. */
export function textOrEmpty(value: unknown): string {
  return isBlank(value) ? "" : textOf(value);
}

function dropOneTrailingSlash(text: string): string {
  return text.endsWith("/") ? text.slice(0, -1) : text;
}

export function normalizeBaseUrl(url: string): string {
  return dropOneTrailingSlash(url.trim());
}

export function parseTheme(stored: string | null): Theme {
  return stored !== null && stored.toLowerCase() === "dark" ? "dark" : "light";
}

export function parseDesktopMode(stored: string | null): DesktopMode {
  return stored !== null && stored.toLowerCase() === "cloud" ? "cloud" : "local_pc";
}

function parseJson(text: string | null): unknown {
  if (text === null || text === "") return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

export function parseProfile(stored: string | null): UserProfile | null {
  const value = parseJson(stored);
  if (!isObject(value) || isBlank(value.user_id)) return null;
  const profile: UserProfile = {
    user_id: textOf(value.user_id),
    username: textOrEmpty(value.username),
    email: textOrEmpty(value.email),
  };
  if (!isBlank(value.tariff)) profile.tariff = textOf(value.tariff);
  if (typeof value.tokens_used === "number") profile.tokens_used = value.tokens_used;
  if (typeof value.tokens_limit === "number") profile.tokens_limit = value.tokens_limit;
  return profile;
}

export function emptyVpsSession(): VpsSession {
  return { connected: false, host: "", user: "" };
}

export function parseVpsSession(stored: string | null): VpsSession {
  const value = parseJson(stored);
  if (value === undefined || value === null) return emptyVpsSession();
  const record: Record<string, unknown> = isObject(value) ? value : {};
  return {
    connected: !isBlank(record.connected),
    host: textOrEmpty(record.host).trim(),
    user: textOrEmpty(record.user).trim(),
  };
}

/** Local storage refused a write (its quota is full, or it is not available at all). */
export class StorageFailure extends Error {
  constructor(cause: unknown) {
    super("Локальное хранилище не принимает запись: " + failureText(cause));
    this.name = "StorageFailure";
  }
}

export interface StorageFailureDetail {
  /** What was not stored, in the user's words; a general text when absent. */
  text?: string;
  /** Tries the refused write again once room was made; fails as the write did. */
  retry?: () => void;
}

// The last failure not yet dealt with, for a notice that appears after it was reported (the shell after its check).
let unresolvedFailure: StorageFailureDetail | null = null;

export function reportStorageFailure(detail: StorageFailureDetail = {}): void {
  unresolvedFailure = detail;
  window.dispatchEvent(new CustomEvent<StorageFailureDetail>(WindowEvent.STORAGE_FAILED, { detail }));
}

export function takeUnresolvedStorageFailure(): StorageFailureDetail | null {
  const detail = unresolvedFailure;
  unresolvedFailure = null;
  return detail;
}

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes a value, failing with `StorageFailure`; a value already stored is not written again, so a full storage can still confirm it. */
export function writeStored(key: string, value: string): void {
  try {
    if (window.localStorage.getItem(key) === value) return;
    window.localStorage.setItem(key, value);
  } catch (failure) {
    throw new StorageFailure(failure);
  }
}

export function removeStored(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Nothing is left to lose when storage cannot even be reached.
  }
}

// Small settings whose loss is no harm: a refused write is reported, not thrown into the screen that set them.
export function writeSetting(key: string, value: string): void {
  try {
    writeStored(key, value);
  } catch {
    reportStorageFailure();
  }
}

/**
 * Who is signed in, captured when a service call starts: the user id and the
 * sign-in generation, which every sign-out and every new token advance. An
 * answer whose owner is no longer current must leave local state alone.
 */
export interface SignInOwner {
  userId: string;
  generation: number;
  /** Fires when this sign-in ends, so that its requests can be aborted. */
  signal: AbortSignal;
}

let signInGeneration = 0;
let signInScope = new AbortController();

function nextSignIn(): void {
  signInGeneration += 1;
  signInScope.abort();
  signInScope = new AbortController();
}

export function currentOwner(): SignInOwner {
  return { userId: currentUserId(), generation: signInGeneration, signal: signInScope.signal };
}

export function isCurrentOwner(owner: SignInOwner): boolean {
  return owner.generation === signInGeneration && !owner.signal.aborted && owner.userId === currentUserId();
}

/** The signal of the current sign-in: requests made with it end at sign-out. */
export function signInSignal(): AbortSignal {
  return signInScope.signal;
}

export function notifyRuntimeSync(): void {
  window.dispatchEvent(new CustomEvent(WindowEvent.RUNTIME_SYNC));
}

export function getBaseUrl(): string {
  return dropOneTrailingSlash(read(KEY_BASE_URL) ?? "");
}

export function setBaseUrl(url: string): void {
  writeSetting(KEY_BASE_URL, normalizeBaseUrl(url));
  notifyRuntimeSync();
}

export function getToken(): string {
  return read(KEY_TOKEN) ?? "";
}

export function setToken(token: string): void {
  nextSignIn();
  writeStored(KEY_TOKEN, token);
}

export function getTheme(): Theme {
  return parseTheme(read(KEY_THEME));
}

export function saveTheme(theme: Theme): void {
  writeSetting(KEY_THEME, theme);
}

export function getPcWorkdir(): string {
  return read(KEY_PC_WORKDIR) ?? "";
}

/** Stored exactly as chosen: a folder name may begin or end with a blank. */
export function setPcWorkdir(path: string): void {
  writeSetting(KEY_PC_WORKDIR, path);
  notifyRuntimeSync();
}

export function getDesktopMode(): DesktopMode {
  return parseDesktopMode(read(KEY_DESKTOP_MODE));
}

export function setDesktopMode(mode: DesktopMode): void {
  writeSetting(KEY_DESKTOP_MODE, mode);
  notifyRuntimeSync();
}

export function loadProfile(): UserProfile | null {
  return parseProfile(read(KEY_PROFILE));
}

/** Stores the record as given (the server's answer keeps all its members); null removes it. */
export function saveProfile(profile: object | null): void {
  if (profile === null) removeStored(KEY_PROFILE);
  else writeStored(KEY_PROFILE, JSON.stringify(profile));
  notifyRuntimeSync();
}

export function currentUserId(): string {
  return loadProfile()?.user_id ?? ANONYMOUS_USER;
}

export function activeChatKey(): string {
  return KEY_ACTIVE_CHAT_PREFIX + currentUserId();
}

export function getActiveChatId(): string | null {
  return read(activeChatKey());
}

export function setActiveChatId(id: string): void {
  writeSetting(activeChatKey(), id);
}

export function loadVpsSession(): VpsSession {
  return parseVpsSession(read(KEY_VPS_SESSION));
}

export function saveVpsSession(session: VpsSession): void {
  writeSetting(KEY_VPS_SESSION, JSON.stringify({ connected: session.connected, host: session.host, user: session.user }));
  notifyRuntimeSync();
}

/** Sign-out: every key of this client, for every user; session storage stays. Ends the sign-in's requests. */
export function clearLocalData(): void {
  nextSignIn();
  const storage = window.localStorage;
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null && (key.startsWith("mrv_") || key.startsWith("morvane_"))) keys.push(key);
  }
  for (const key of keys) storage.removeItem(key);
}

export function hasSession(): boolean {
  return getBaseUrl() !== "" && getToken() !== "";
}

export function authHeaders(): { Authorization: string } {
  return { Authorization: "Bearer " + getToken() };
}
