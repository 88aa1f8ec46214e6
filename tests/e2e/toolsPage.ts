// Opening and reading the shell's local tools in browser scenarios.

import type { Page } from "playwright-core";
import type { E2E, InitScript, TestUser } from "./harness";
import { toolsHost, type ToolsHostSetup } from "./toolsHost";

export interface ToolsOptions {
  /** The stored working folder. */
  workdir?: string;
  /** The fake host; without it the page runs as in a plain browser. */
  host?: ToolsHostSetup;
  local?: Record<string, string>;
  initScripts?: InitScript[];
}

/** Opens the app signed in, with the fake host, and waits for the shell. */
export async function openTools(env: E2E, user: TestUser, options: ToolsOptions = {}): Promise<Page> {
  const local = { ...env.signedInStorage(user), ...options.local };
  if (options.workdir !== undefined) local.mrv_pc_workdir = options.workdir;
  const initScripts = [...(options.initScripts ?? [])];
  if (options.host) initScripts.push(toolsHost(options.host));
  const page = await env.openApp({ local, initScripts });
  await page.locator(".mrv-tree-panel").waitFor();
  return page;
}

const TAB_TITLES = { chat: "Чат", vps: "VPS", pc: "Локальный агент" } as const;

export async function showTab(page: Page, tab: keyof typeof TAB_TITLES): Promise<void> {
  await page.locator(".mrv-mode-button", { hasText: TAB_TITLES[tab] }).click();
}

export interface ShownRow {
  label: string;
  className: string;
  padding: string;
  role: string | null;
  tabIndex: string | null;
  title: string | null;
}

/** The rows of the connections panel as drawn. */
export function treeRows(page: Page): Promise<ShownRow[]> {
  return page.locator(".mrv-tree-body > *").evaluateAll((rows) =>
    rows.map((row) => ({
      label: row.textContent ?? "",
      className: row.className,
      padding: (row as HTMLElement).style.paddingLeft,
      role: row.getAttribute("role"),
      tabIndex: row.getAttribute("tabindex"),
      title: row.getAttribute("title"),
    })),
  );
}

export const treeLabels = async (page: Page): Promise<string[]> => (await treeRows(page)).map((row) => row.label);

export const fileRow = (page: Page, path: string) => page.locator(`.mrv-tree-row[title="${path}"]`);

/**
 * Lets the page's event loop run until queued work has settled: the answers a
 * test has just released and the renders they cause.
 */
export function settle(page: Page): Promise<void> {
  return page.evaluate(
    () =>
      new Promise<void>((resolve) =>
        requestAnimationFrame(() => setTimeout(() => requestAnimationFrame(() => setTimeout(resolve, 0)), 0)),
      ),
  );
}

/** Raises the open-file event as other parts of the app do (a chat link, say) while a dialog covers the tree. */
export function raiseOpenFile(page: Page, path: string): Promise<void> {
  return page.evaluate((p) => {
    window.dispatchEvent(new CustomEvent("morvane-open-file", { detail: { path: p } }));
  }, path);
}

export const editorDialog = (page: Page) => page.getByRole("dialog", { name: "Редактор файла" });
export const saveButton = (page: Page) => editorDialog(page).locator(".mrv-btn:not(.mrv-btn-ghost)");
export const cancelButton = (page: Page) => editorDialog(page).getByRole("button", { name: "Отмена", exact: true });

/** The text in the code editor as it shows it (its blanks are no-break spaces on screen). */
export async function editorText(page: Page): Promise<string> {
  const lines = await editorDialog(page).locator(".view-lines .view-line").evaluateAll((nodes) =>
    nodes
      .map((node) => ({ top: parseFloat((node as HTMLElement).style.top), text: node.textContent ?? "" }))
      .sort((a, b) => a.top - b.top)
      .map((line) => line.text),
  );
  return lines.join("\n").replace(/\u00a0/g, " ");
}

/** Waits until the code editor shows its text. */
export async function waitForEditor(page: Page): Promise<void> {
  await editorDialog(page).locator(".monaco-editor .view-lines").waitFor();
}

/** Puts the caret at the end of the text and types, as the user would. */
export async function typeAtEnd(page: Page, text: string): Promise<void> {
  await editorDialog(page).locator(".monaco-editor .view-lines").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}
