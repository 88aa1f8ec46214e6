/**
 * The fake desktop host (fakeHost.ts) in the browser tests: `toolsHost(setup)`
 * is the init script that installs it (`initScripts: [toolsHost(setup)]`);
 * the helpers below read its log and files and move its holds and refusals.
 *
 * `storageSpy` is a second init script that records every write to local and
 * session storage, for checks that a value was never stored, not even briefly.
 */

import type { Page } from "playwright-core";
import { fakeHostArg, installFakeHost, type FakeHostSetup, type FakeHostState, type Hold, type HostCall } from "./fakeHost";
import type { InitScript } from "./harness";

export { OPEN_PATH_REFUSAL, SHELL_REFUSAL, type Entry, type HostCall } from "./fakeHost";
export type ToolsHostSetup = FakeHostSetup;

export function toolsHost(setup: FakeHostSetup = {}): InitScript {
  return { fn: installFakeHost as (arg: never) => unknown, arg: fakeHostArg(setup) };
}

export function hostCalls(page: Page, cmd?: string): Promise<HostCall[]> {
  return page.evaluate(
    (only) =>
      (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.calls.filter((c) => only === undefined || c.cmd === only),
    cmd,
  );
}

/** The bytes a file holds now in the fake file system (after the page's writes). */
export function fileBytes(page: Page, path: string): Promise<number[] | undefined> {
  return page.evaluate((p) => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.files[p], path);
}

export function hold(page: Page, h: Hold): Promise<void> {
  return page.evaluate((arg) => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.hold(arg), h);
}

export function release(page: Page, name: string): Promise<void> {
  return page.evaluate((n) => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.release(n), name);
}

/** Sets a refusal by command (or command, blank and path); null lifts it. */
export function refuse(page: Page, key: string, text: string | null): Promise<void> {
  return page.evaluate(([k, t]) => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.refuse(k as string, t), [key, text] as const);
}

/** How many calls wait for the named hold. */
export function waiting(page: Page, name: string): Promise<number> {
  return page.evaluate((n) => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.waiting(n), name);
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
