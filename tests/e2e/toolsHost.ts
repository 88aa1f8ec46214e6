/**
 * A fake desktop host for the local tools: `isHost` and a bridge over a small
 * in-page file system (folders with their entries, files with their bytes),
 * answering the calls of the folder tree, the file editor, the PC tab and the
 * terminal the way the real host does (bytes for whole-file reads, writes that
 * take their path from a header, refusals as plain texts). Install it with
 * `initScripts: [toolsHost(setup)]`.
 *
 * Calls can be held: a held call waits, unanswered, until the test releases
 * its hold (`hold`, `release`), so answers can be made to arrive late. Every
 * call is logged with its arguments (a write with its bytes and headers);
 * read the log with `hostCalls(page)`.
 *
 * `storageSpy` is a second init script that records every write to local and
 * session storage, for checks that a value was never stored, not even briefly.
 *
 * (The chat scenarios' `fakeBridge` answers from fixed rules; the tools need
 * a file system that writes change, byte answers and late answers.)
 */

import type { Page } from "playwright-core";
import type { InitScript } from "./harness";

export interface Entry {
  name: string;
  isDirectory: boolean;
}

export interface ToolsHostSetup {
  /** Folder path → its entries in the host's order. A folder not listed here is refused. */
  folders?: Record<string, Entry[]>;
  /** File path → its bytes. A file not listed here is refused. */
  files?: Record<string, number[]>;
  /** Answers of the native dialogs, taken in turn; null (a cancel) once they run out. */
  openAnswers?: unknown[];
  saveAnswers?: unknown[];
  /** Refusal texts by command, or by command, a blank and a path. */
  refusals?: Record<string, string>;
  /** Holds in place from the start: `{ name, cmd, path? }`. */
  holds?: Hold[];
}

export interface Hold {
  name: string;
  cmd: string;
  path?: string;
}

export interface HostCall {
  cmd: string;
  args: unknown;
  /** The path a call names: `path`, the header of a write, or undefined. */
  path?: string;
  /** A write's bytes. */
  bytes?: number[];
  headers?: Record<string, string>;
}

export const SHELL_REFUSAL = "Shell-команды доступны только в Windows-сборке .exe.";
export const OPEN_PATH_REFUSAL = "Command plugin:opener|open_path not allowed by ACL";

interface FakeHostState {
  calls: HostCall[];
  hold(hold: Hold): void;
  release(name: string): void;
  /** Calls waiting for a hold, by hold name. */
  waiting(name: string): number;
  /** Sets (or, with null, lifts) a refusal. */
  refuse(key: string, text: string | null): void;
  files: Record<string, number[]>;
}

function install(setup: Required<ToolsHostSetup>): void {
  const files: Record<string, number[]> = { ...setup.files };
  const openAnswers = [...setup.openAnswers];
  const saveAnswers = [...setup.saveAnswers];
  const holds: (Hold & { waiters: (() => void)[] })[] = setup.holds.map((h) => ({ ...h, waiters: [] }));
  const calls: HostCall[] = [];
  const refusals: Record<string, string> = { ...setup.refusals };

  const state: FakeHostState = {
    calls,
    files,
    hold(h) {
      holds.push({ ...h, waiters: [] });
    },
    release(name) {
      for (let i = holds.length - 1; i >= 0; i--) {
        if (holds[i].name !== name) continue;
        const [released] = holds.splice(i, 1);
        for (const wake of released.waiters) wake();
      }
    },
    waiting(name) {
      return holds.filter((h) => h.name === name).reduce((sum, h) => sum + h.waiters.length, 0);
    },
    refuse(key, text) {
      if (text === null) delete refusals[key];
      else refusals[key] = text;
    },
  };
  (window as unknown as { __toolsHost: FakeHostState }).__toolsHost = state;

  const refusal = (cmd: string, path: string | undefined): string | undefined =>
    (path !== undefined ? refusals[`${cmd} ${path}`] : undefined) ?? refusals[cmd];

  const answer = (cmd: string, args: Record<string, unknown>, path: string | undefined, bytes?: number[]): unknown => {
    const refused = refusal(cmd, path);
    if (refused !== undefined) throw refused;
    switch (cmd) {
      case "plugin:fs|read_dir": {
        const entries = setup.folders[String(path)];
        if (!entries) throw "forbidden path: " + String(path);
        return entries.map((e) => ({ name: e.name, isDirectory: e.isDirectory, isFile: !e.isDirectory, isSymlink: false }));
      }
      case "plugin:path|join": {
        const [folder, name] = args.paths as [string, string];
        return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
      }
      case "plugin:fs|read_text_file": {
        const content = files[String(path)];
        if (!content) throw "forbidden path: " + String(path);
        return Uint8Array.from(content).buffer;
      }
      case "plugin:fs|write_text_file":
        files[String(path)] = bytes ?? [];
        return null;
      case "plugin:dialog|open":
        return openAnswers.length > 0 ? openAnswers.shift() : null;
      case "plugin:dialog|save":
        return saveAnswers.length > 0 ? saveAnswers.shift() : null;
      case "plugin:opener|open_path":
        throw "Command plugin:opener|open_path not allowed by ACL";
      case "plugin:opener|reveal_item_in_dir":
      case "plugin:opener|open_url":
        return null;
      case "desktop_shell_run":
        throw "Shell-команды доступны только в Windows-сборке .exe.";
      default:
        throw "no fake answer for " + cmd;
    }
  };

  Object.defineProperty(window, "isHost", { value: true });
  Object.defineProperty(window, "__HOST_INTERNALS__", {
    value: {
      async invoke(cmd: string, args: unknown, options?: { headers?: Record<string, string> }) {
        const call: HostCall = { cmd, args: null };
        if (args instanceof Uint8Array) {
          call.bytes = Array.from(args);
          call.headers = { ...options?.headers };
          call.path = decodeURIComponent(options?.headers?.path ?? "");
        } else {
          call.args = JSON.parse(JSON.stringify(args ?? null));
          const named = (args as { path?: unknown } | null)?.path;
          if (typeof named === "string") call.path = named;
        }
        calls.push(call);
        const hold = holds.find((h) => h.cmd === cmd && (h.path === undefined || h.path === call.path));
        if (hold) await new Promise<void>((resolve) => hold.waiters.push(resolve));
        return answer(cmd, (call.args ?? {}) as Record<string, unknown>, call.path, call.bytes);
      },
    },
  });
}

export function toolsHost(setup: ToolsHostSetup = {}): InitScript {
  const full: Required<ToolsHostSetup> = {
    folders: setup.folders ?? {},
    files: setup.files ?? {},
    openAnswers: setup.openAnswers ?? [],
    saveAnswers: setup.saveAnswers ?? [],
    refusals: setup.refusals ?? {},
    holds: setup.holds ?? [],
  };
  return { fn: install as (arg: never) => unknown, arg: full };
}

export function hostCalls(page: Page, cmd?: string): Promise<HostCall[]> {
  return page.evaluate(
    (only) =>
      (window as unknown as { __toolsHost: FakeHostState }).__toolsHost.calls.filter((c) => only === undefined || c.cmd === only),
    cmd,
  );
}

/** The bytes a file holds now in the fake file system (after the page's writes). */
export function fileBytes(page: Page, path: string): Promise<number[] | undefined> {
  return page.evaluate((p) => (window as unknown as { __toolsHost: FakeHostState }).__toolsHost.files[p], path);
}

export function hold(page: Page, h: Hold): Promise<void> {
  return page.evaluate((arg) => (window as unknown as { __toolsHost: FakeHostState }).__toolsHost.hold(arg), h);
}

export function release(page: Page, name: string): Promise<void> {
  return page.evaluate((n) => (window as unknown as { __toolsHost: FakeHostState }).__toolsHost.release(n), name);
}

/** Sets a refusal by command (or command, blank and path); null lifts it. */
export function refuse(page: Page, key: string, text: string | null): Promise<void> {
  return page.evaluate(([k, t]) => (window as unknown as { __toolsHost: FakeHostState }).__toolsHost.refuse(k as string, t), [key, text] as const);
}

/** How many calls wait for the named hold. */
export function waiting(page: Page, name: string): Promise<number> {
  return page.evaluate((n) => (window as unknown as { __toolsHost: FakeHostState }).__toolsHost.waiting(n), name);
}

export const utf8 = (text: string): number[] => Array.from(new TextEncoder().encode(text));

export interface StorageWrite {
  area: "local" | "session";
  key: string;
  value: string;
}

function spyOnStorage(): void {
  const writes: StorageWrite[] = [];
  (window as unknown as { __storageWrites: StorageWrite[] }).__storageWrites = writes;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
    writes.push({ area: this === window.sessionStorage ? "session" : "local", key: String(key), value: String(value) });
    setItem.call(this, key, value);
  };
}

export const storageSpy: InitScript = { fn: spyOnStorage as (arg: never) => unknown };

/** Every storage write the current document made so far. */
export function storageWrites(page: Page): Promise<StorageWrite[]> {
  return page.evaluate(() => (window as unknown as { __storageWrites?: StorageWrite[] }).__storageWrites ?? []);
}
