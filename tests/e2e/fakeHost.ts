/**
 * The one fake of the desktop host's page globals for the client's tests:
 * `isHost` and a bridge over a small file system (folders with their
 * entries, files with their bytes), answering the host commands of
 * client/src/host/commands.ts, by their names there, the way the real host
 * does (bytes for whole-file reads, writes that take their path from a
 * header, refusals as plain texts). The browser tests install it as an init
 * script (toolsHost.ts); the client's unit tests call `installFakeHost` on a
 * window of their own.
 *
 * Calls can be held: a held call waits, unanswered, until its hold is
 * released, so answers can be made to arrive late. Every call is logged with
 * its arguments (a write with its bytes and headers) in `__fakeHost.calls`.
 */

import { HostCommand } from "../../client/src/host/commands";

export interface Entry {
  name: string;
  isDirectory: boolean;
}

export interface Hold {
  name: string;
  cmd: string;
  path?: string;
}

export interface FakeHostSetup {
  /** Folder path → its entries in the host's order. A folder not listed here is refused. */
  folders?: Record<string, Entry[]>;
  /** File path → its bytes. A file not listed here is refused. */
  files?: Record<string, number[]>;
  /** Answers of the native dialogs, taken in turn; null (a cancel) once they run out. */
  openAnswers?: unknown[];
  saveAnswers?: unknown[];
  /** Refusal texts by command, or by command, a blank and a path. */
  refusals?: Record<string, string>;
  /** Holds in place from the start. */
  holds?: Hold[];
  /** How whole-file reads answer: raw bytes, as the call scheme hands them (the default), or a JSON list of byte values. */
  bytesAs?: "buffer" | "list";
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

export interface FakeHostState {
  calls: HostCall[];
  hold(hold: Hold): void;
  release(name: string): void;
  /** Calls waiting for a hold, by hold name. */
  waiting(name: string): number;
  /** Sets (or, with null, lifts) a refusal. */
  refuse(key: string, text: string | null): void;
  files: Record<string, number[]>;
}

export const SHELL_REFUSAL = "Shell-команды доступны только в Windows-сборке .exe.";
export const OPEN_PATH_REFUSAL = "Command plugin:opener|open_path not allowed by ACL";

/** What the installed fake is given: the setup in full, the command names, and the host's fixed refusals. */
export interface FakeHostArg extends Required<FakeHostSetup> {
  commands: typeof HostCommand;
  shellRefusal: string;
  openPathRefusal: string;
}

export function fakeHostArg(setup: FakeHostSetup = {}): FakeHostArg {
  return {
    folders: setup.folders ?? {},
    files: setup.files ?? {},
    openAnswers: setup.openAnswers ?? [],
    saveAnswers: setup.saveAnswers ?? [],
    refusals: setup.refusals ?? {},
    holds: setup.holds ?? [],
    bytesAs: setup.bytesAs ?? "buffer",
    commands: HostCommand,
    shellRefusal: SHELL_REFUSAL,
    openPathRefusal: OPEN_PATH_REFUSAL,
  };
}

/** Installs the fake on `window`. It uses nothing but its argument: the browser tests hand it to the page as it is written. */
export function installFakeHost(setup: FakeHostArg): void {
  const c = setup.commands;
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
  (window as unknown as { __fakeHost: FakeHostState }).__fakeHost = state;

  const refusal = (cmd: string, path: string | undefined): string | undefined =>
    (path !== undefined ? refusals[`${cmd} ${path}`] : undefined) ?? refusals[cmd];

  const answer = (cmd: string, args: Record<string, unknown>, path: string | undefined, bytes?: number[]): unknown => {
    const refused = refusal(cmd, path);
    if (refused !== undefined) throw refused;
    switch (cmd) {
      case c.readDir: {
        const entries = setup.folders[String(path)];
        if (!entries) throw "forbidden path: " + String(path);
        return entries.map((e) => ({ name: e.name, isDirectory: e.isDirectory, isFile: !e.isDirectory, isSymlink: false }));
      }
      case c.joinPath: {
        const [folder, name] = args.paths as [string, string];
        return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
      }
      case c.readFile:
      case c.readTextFile: {
        const content = files[String(path)];
        if (!content) throw "forbidden path: " + String(path);
        return setup.bytesAs === "list" ? [...content] : Uint8Array.from(content).buffer;
      }
      case c.writeTextFile:
        files[String(path)] = bytes ?? [];
        return null;
      case c.openDialog:
        return openAnswers.length > 0 ? openAnswers.shift() : null;
      case c.saveDialog:
        return saveAnswers.length > 0 ? saveAnswers.shift() : null;
      case c.openPath:
        throw setup.openPathRefusal;
      case c.revealItemInDir:
      case c.openUrl:
        return null;
      case c.shellRun:
        throw setup.shellRefusal;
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
