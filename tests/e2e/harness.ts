/**
 * The browser test harness: the production build of the web client served on
 * 127.0.0.1, the fake service on 127.0.0.1 and Debian's Chromium through
 * playwright-core. A test file calls `useE2E()` once at its top level:
 *
 *   const env = useE2E();
 *   test("…", async () => {
 *     const user = env.addUser();
 *     const page = await env.openApp({ local: env.signedInStorage(user) });
 *     …
 *   });
 *
 * Each file gets its own browser, static server and fake service; each test
 * starts with a reset service, and every page lives in its own browser context
 * (fresh storage), closed after the test. Pages of the web client are opened
 * with `openApp`; `openProbe` opens a page of the same origin that exposes the
 * client's modules as `window.probe` (see probe/entry.ts) for checks that the
 * screens do not reach yet. A fake host bridge is a script given as
 * `initScripts` (installed with addInitScript before the page's scripts).
 */

import { randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import { startFakeService, type FakeService, type FakeServiceOptions } from "../fake-service/index.js";
import { DIST_DIR, PROBE_DIR } from "./paths";
import type {} from "./probe/entry";

export { CLIENT_DIR, DIST_DIR, OUTPUT_DIR, PROBE_DIR, REPO_DIR } from "./paths";

export const CHROMIUM_PATH = "/usr/bin/chromium";
// Playwright's launch() adds a fresh temporary --user-data-dir of its own.
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".map": "application/json",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
};

const BLANK_PATH = "/__harness/blank.html";
const PROBE_PREFIX = "/__probe/";

export interface StaticServer {
  /** Origin of the served files, e.g. http://127.0.0.1:41234 */
  url: string;
  stop(): Promise<void>;
}

/**
 * Serves `root` on 127.0.0.1 like the host serves the embedded files: an
 * unknown path gets index.html. `mounts` maps a path prefix to another folder.
 * A blank page of the same origin is at /__harness/blank.html.
 */
export async function startStaticServer(root: string, mounts: Record<string, string> = {}): Promise<StaticServer> {
  const server = http.createServer((req, res) => {
    void (async () => {
      const pathname = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
      if (pathname === BLANK_PATH) {
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        res.end("<!doctype html><meta charset=utf-8><title>blank</title>");
        return;
      }
      let base = root;
      let rest = pathname;
      for (const [prefix, dir] of Object.entries(mounts)) {
        if (pathname.startsWith(prefix)) {
          base = dir;
          rest = "/" + pathname.slice(prefix.length);
        }
      }
      let file = path.join(base, path.normalize(rest));
      if (!file.startsWith(base) || !(await stat(file).catch(() => null))?.isFile()) file = path.join(base, "index.html");
      const body = await readFile(file).catch(() => null);
      if (body === null) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    })();
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("static server has no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
}

/** A script for `addInitScript`: source text, or a function with one serialisable argument. */
export type InitScript = string | { fn: (arg: never) => unknown; arg?: unknown };

export interface OpenOptions {
  /** Local storage of the app's origin before the page loads. */
  local?: Record<string, string>;
  /** Session storage of the page before it loads. */
  session?: Record<string, string>;
  /** Run in every document of the context before its own scripts (e.g. a fake host bridge). */
  initScripts?: InitScript[];
}

export interface TestUser {
  email: string;
  password: string;
  username: string;
  user_id: string | number;
  /** A token the fake service accepts for this user. */
  token: string;
}

export interface E2E {
  /** The static server with client/dist (and the probe under /__probe/). */
  readonly app: StaticServer;
  readonly service: FakeService;
  readonly browser: Browser;
  /** The web client's page, http://127.0.0.1:<port>/index.html */
  readonly appUrl: string;
  /** A new isolated context (fresh storage); closed after the test. */
  newContext(options?: Pick<OpenOptions, "initScripts">): Promise<BrowserContext>;
  /** A new context and page with the web client loaded (storage seeded first). */
  openApp(options?: OpenOptions): Promise<Page>;
  /** A new context and page of the app's origin with `window.probe` ready. */
  openProbe(options?: OpenOptions): Promise<Page>;
  /** Adds an account with a unique e-mail to the fake service. */
  addUser(overrides?: Partial<Omit<TestUser, "token">>): TestUser;
  /** Local storage entries that make the app start signed in as the user. */
  signedInStorage(user: TestUser): Record<string, string>;
  /** Uncaught errors that pages of this test raised. */
  pageErrors(page: Page): Error[];
}

async function seed(page: Page, origin: string, options: OpenOptions): Promise<void> {
  if (!options.local && !options.session) return;
  await page.goto(origin + BLANK_PATH);
  await page.evaluate(
    ({ local, session }) => {
      for (const [key, value] of Object.entries(local)) window.localStorage.setItem(key, value);
      for (const [key, value] of Object.entries(session)) window.sessionStorage.setItem(key, value);
    },
    { local: options.local ?? {}, session: options.session ?? {} },
  );
}

/** Registers the per-file and per-test hooks and gives the environment (usable inside tests and hooks). */
export function useE2E(options: { service?: FakeServiceOptions } = {}): E2E {
  let app: StaticServer | undefined;
  let service: FakeService | undefined;
  let browser: Browser | undefined;
  let contexts: BrowserContext[] = [];
  const errors = new WeakMap<Page, Error[]>();

  const ready = <T>(value: T | undefined, name: string): T => {
    if (value === undefined) throw new Error(`${name} is not ready: use the environment inside tests or hooks`);
    return value;
  };

  beforeAll(async () => {
    if (!existsSync(path.join(DIST_DIR, "index.html"))) {
      throw new Error("client/dist is missing: run `npm --prefix client run build` first");
    }
    app = await startStaticServer(DIST_DIR, { [PROBE_PREFIX]: PROBE_DIR });
    service = await startFakeService(options.service);
    browser = await launchChromium();
  });

  afterAll(async () => {
    await browser?.close();
    await service?.stop();
    await app?.stop();
  });

  beforeEach(() => {
    service?.reset();
  });

  afterEach(async () => {
    const open = contexts;
    contexts = [];
    await Promise.all(open.map((context) => context.close()));
  });

  const env: E2E = {
    get app() {
      return ready(app, "app");
    },
    get service() {
      return ready(service, "service");
    },
    get browser() {
      return ready(browser, "browser");
    },
    get appUrl() {
      return ready(app, "app").url + "/index.html";
    },
    async newContext(opts = {}) {
      const context = await ready(browser, "browser").newContext();
      contexts.push(context);
      for (const script of opts.initScripts ?? []) {
        if (typeof script === "string") await context.addInitScript({ content: script });
        else await context.addInitScript(script.fn, script.arg as never);
      }
      return context;
    },
    async openApp(opts = {}) {
      const page = await (await env.newContext(opts)).newPage();
      const pageErrors: Error[] = [];
      errors.set(page, pageErrors);
      page.on("pageerror", (error) => pageErrors.push(error));
      await seed(page, env.app.url, opts);
      await page.goto(env.appUrl);
      return page;
    },
    async openProbe(opts = {}) {
      const page = await (await env.newContext(opts)).newPage();
      await seed(page, env.app.url, opts);
      await page.goto(env.app.url + PROBE_PREFIX + "index.html");
      await page.waitForFunction(() => window.probe !== undefined);
      return page;
    },
    addUser(overrides = {}) {
      const suffix = randomBytes(4).toString("hex");
      const user = {
        email: overrides.email ?? `user-${suffix}@example.test`,
        password: overrides.password ?? "secret-" + suffix,
        username: overrides.username ?? "User " + suffix,
        user_id: overrides.user_id ?? "u-" + suffix,
      };
      const { token } = env.service.addUser(user);
      return { ...user, token };
    },
    signedInStorage(user) {
      return { mrv_base_url: env.service.url, mrv_token: user.token };
    },
    pageErrors(page) {
      return errors.get(page) ?? [];
    },
  };
  return env;
}

/** Every key and value of the page's local or session storage. */
export function storageOf(page: Page, area: "local" | "session"): Promise<Record<string, string>> {
  return page.evaluate((which) => {
    const storage = which === "local" ? window.localStorage : window.sessionStorage;
    const entries: Record<string, string> = {};
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) entries[key] = storage.getItem(key) ?? "";
    }
    return entries;
  }, area);
}

/** Fills and submits the sign-in card in login mode. */
export async function signInWithCard(page: Page, serverUrl: string, user: { email: string; password: string }): Promise<void> {
  await page.getByRole("button", { name: "Вход", exact: true }).click();
  await fieldAfterLabel(page, "URL сервера").fill(serverUrl);
  await fieldAfterLabel(page, "Email").fill(user.email);
  await fieldAfterLabel(page, "Пароль").fill(user.password);
  await page.getByRole("button", { name: "Войти", exact: true }).click();
}

/** The card's labels are plain text above their fields (not bound to them): the field right after the label. */
export function fieldAfterLabel(page: Page, label: string) {
  return page.locator(`xpath=//div[normalize-space(text())="${label}"]/following-sibling::input[1]`);
}
