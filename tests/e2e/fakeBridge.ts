/**
 * A stand-in for the desktop host's page globals in the browser: `isHost` and
 * `__HOST_INTERNALS__.invoke`, answering from a script of rules and logging
 * every call. Install it with `initScripts: [fakeBridge(rules)]`; read the log
 * with `bridgeCalls(page)`.
 *
 * A rule answers a command (and, when it names one, only calls whose `path`
 * argument is that path) with a JSON value (`ok`), with the raw bytes of a
 * UTF-8 text as the host's whole-file reads do (`bytes`), or with a refusal
 * text (`error`). A call that no rule answers is refused with
 * "no fake answer for <command>".
 */

import type { Page } from "playwright-core";
import type { InitScript } from "./harness";

export interface BridgeRule {
  cmd: string;
  path?: string;
  ok?: unknown;
  bytes?: string;
  error?: string;
}

export interface BridgeCall {
  cmd: string;
  args: unknown;
}

interface BridgeSetup {
  rules: BridgeRule[];
  isHost: boolean;
}

function install({ rules, isHost }: BridgeSetup): void {
  const calls: BridgeCall[] = [];
  const scope = window as unknown as Record<string, unknown>;
  scope.__fakeBridgeCalls = calls;
  if (isHost) Object.defineProperty(window, "isHost", { value: true });
  Object.defineProperty(window, "__HOST_INTERNALS__", {
    value: {
      invoke(cmd: string, args: unknown) {
        calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? null)) });
        const path = (args as { path?: unknown } | null)?.path;
        const rule = rules.find((r) => r.cmd === cmd && (r.path === undefined || r.path === path));
        if (rule === undefined) return Promise.reject("no fake answer for " + cmd);
        if (rule.error !== undefined) return Promise.reject(rule.error);
        if (rule.bytes !== undefined) return Promise.resolve(new TextEncoder().encode(rule.bytes).buffer);
        return Promise.resolve(rule.ok ?? null);
      },
    },
  });
}

export function fakeBridge(rules: BridgeRule[], options: { isHost?: boolean } = {}): InitScript {
  return { fn: install as (arg: never) => unknown, arg: { rules, isHost: options.isHost ?? true } };
}

export function bridgeCalls(page: Page): Promise<BridgeCall[]> {
  return page.evaluate(() => (window as unknown as { __fakeBridgeCalls?: BridgeCall[] }).__fakeBridgeCalls ?? []);
}
