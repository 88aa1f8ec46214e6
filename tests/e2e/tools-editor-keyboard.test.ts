// The file editor dialog is modal for the keyboard too: it is announced as a
// modal dialog, Tab and Shift+Tab stay inside it, and closing it gives the
// focus back to what opened it. The shell's controls have accessible names of
// their own, as the browser's accessibility tree computes them.

import { expect, test } from "vitest";
import type { Page } from "playwright-core";
import { useE2E } from "./harness";
import { utf8, type Entry } from "./toolsHost";
import { editorDialog, fileRow, openTools, showTab, waitForEditor } from "./toolsPage";

const env = useE2E();

const ROOT = "/home/u/proj";
const file = (name: string): Entry => ({ name, isDirectory: false });

function project() {
  return {
    folders: { [ROOT]: [file("ok.ts"), file("locked.ts")] },
    files: { [`${ROOT}/ok.ts`]: utf8("const a = 1;") },
  };
}

/** What has the keyboard focus: its text, or its own role, and whether it is inside the dialog. */
function focused(page: Page): Promise<{ name: string; inDialog: boolean }> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (element === null || element === document.body) return { name: "(body)", inDialog: false };
    const name = element.closest(".monaco-editor") !== null ? "editor" : (element.getAttribute("aria-label") ?? element.textContent ?? "").trim().slice(0, 40);
    return { name, inDialog: element.closest('[role="dialog"]') !== null };
  });
}

async function tabs(page: Page, count: number, shift = false): Promise<{ name: string; inDialog: boolean }[]> {
  const seen = [];
  for (let i = 0; i < count; i++) {
    await page.keyboard.press(shift ? "Shift+Tab" : "Tab");
    seen.push(await focused(page));
  }
  return seen;
}

test("the dialog is a labelled modal that takes the focus, keeps Tab inside and gives the focus back on close", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { workdir: ROOT, host: project() });
  const row = fileRow(page, `${ROOT}/locked.ts`);
  await row.focus();
  await page.keyboard.press("Enter");
  await editorDialog(page).getByText("forbidden path: " + ROOT + "/locked.ts").waitFor();

  const dialog = editorDialog(page);
  expect(await dialog.getAttribute("aria-modal")).toBe("true");
  expect((await focused(page)).inDialog).toBe(true);
  // The read failed: no editor, "Сохранить" disabled, so the ring is Закрыть and Отмена.
  expect(await tabs(page, 4)).toEqual([
    { name: "Закрыть", inDialog: true },
    { name: "Отмена", inDialog: true },
    { name: "Закрыть", inDialog: true },
    { name: "Отмена", inDialog: true },
  ]);
  expect(await tabs(page, 3, true)).toEqual([
    { name: "Закрыть", inDialog: true },
    { name: "Отмена", inDialog: true },
    { name: "Закрыть", inDialog: true },
  ]);
  // A click on the shell behind (through the backdrop) cannot reach it; the focus cannot be sent there either.
  await page.getByRole("button", { name: "Выйти", exact: true }).focus();
  expect((await focused(page)).inDialog).toBe(true);

  await dialog.getByRole("button", { name: "Отмена", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  expect(await row.evaluate((e) => e === document.activeElement)).toBe(true);
});

test("with the editor loaded, Tab goes from the head into the editor, which keeps it for indenting, and round from the foot", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { workdir: ROOT, host: project() });
  await showTab(page, "pc");
  const opener = fileRow(page, `${ROOT}/ok.ts`);
  await opener.click();
  await waitForEditor(page);
  const dialog = editorDialog(page);
  const inDialog = (name: string) => ({ name, inDialog: true });

  // Backwards from the dialog itself to its last control, then forwards round to the first and into the editor.
  expect(await tabs(page, 1, true)).toEqual([inDialog("Сохранить")]);
  expect(await tabs(page, 3)).toEqual([inDialog("Закрыть"), inDialog("editor"), inDialog("editor")]);
  await dialog.getByRole("button", { name: "Отмена", exact: true }).focus();
  expect(await tabs(page, 1, true)).toEqual([inDialog("editor")]);
  await dialog.getByRole("button", { name: "Закрыть", exact: true }).focus();
  expect(await tabs(page, 1, true)).toEqual([inDialog("Сохранить")]);

  // The Tabs the editor kept indented the text, so closing asks first.
  await dialog.getByRole("button", { name: "Закрыть", exact: true }).press("Enter");
  await dialog.getByRole("button", { name: "Не сохранять", exact: true }).press("Enter");
  await dialog.waitFor({ state: "detached" });
  expect(await opener.evaluate((e) => e === document.activeElement)).toBe(true);
});

interface NamedControl {
  role: string;
  name: string;
  fromPlaceholder: boolean;
}

/** Buttons and text fields of the page with the accessible name the browser computes, and where it comes from. */
async function controlNames(page: Page): Promise<NamedControl[]> {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as {
    nodes: { ignored: boolean; role?: { value: string }; name?: { value: string; sources?: { type: string; attribute?: string; value?: unknown; superseded?: boolean }[] } }[];
  };
  await cdp.detach();
  return nodes
    .filter((n) => !n.ignored && ["button", "textbox", "checkbox", "slider"].includes(n.role?.value ?? ""))
    .map((n) => {
      const winner = n.name?.sources?.find((s) => s.value !== undefined && !s.superseded);
      return { role: n.role?.value ?? "", name: n.name?.value ?? "", fromPlaceholder: winner?.attribute === "placeholder" };
    });
}

test("every button and text field of the three tabs has an accessible name, the composer's not borrowed from its placeholder", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { workdir: ROOT, host: project() });
  await page.locator(".composer textarea").waitFor();
  const unnamed: NamedControl[] = [];
  const composer = (await controlNames(page)).filter((c) => c.role === "textbox");
  expect(composer).toHaveLength(1);
  expect(composer[0].name).not.toBe("");
  expect(composer[0].fromPlaceholder).toBe(false);
  for (const tab of ["chat", "vps", "pc"] as const) {
    await showTab(page, tab);
    await page.locator(".mrv-mode-button.active").waitFor();
    unnamed.push(...(await controlNames(page)).filter((c) => c.name.trim() === "" || /^\p{Extended_Pictographic}/u.test(c.name)));
  }
  expect(unnamed).toEqual([]);
});
