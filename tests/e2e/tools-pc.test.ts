import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { useE2E } from "./harness";
import { OPEN_PATH_REFUSAL, SHELL_REFUSAL, fileBytes, hostCalls, utf8, type Entry } from "./toolsHost";
import { editorDialog, editorText, openTools, showTab, treeLabels, waitForEditor } from "./toolsPage";

const env = useE2E();

const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const logText = (page: Page) => page.locator(".mrv-card", { hasText: "Журнал" }).locator("pre").innerText();
const terminalLines = (page: Page) =>
  page.locator(".mrv-terminal-out > div").evaluateAll((lines) => lines.map((line) => line.textContent ?? ""));

test("the PC tab: a chosen folder reaches the tree, the CSV goes where the save dialog points, open-by-default is refused", async () => {
  const folder = "/home/u/docs";
  const listing: Entry[] = Array.from({ length: 85 }, (_, i) => ({ name: `e${i}`, isDirectory: i === 0 }));
  const user = env.addUser();
  const page = await openTools(env, user, {
    host: { folders: { [folder]: listing }, openAnswers: [folder], saveAnswers: ["/home/u/out/table.csv"] },
  });
  await showTab(page, "pc");
  expect(await button(page, "Список файлов").isDisabled()).toBe(true);
  await button(page, "Выбрать папку").click();
  await expect.poll(() => logText(page)).toContain(`Папка: ${folder}`);
  await expect.poll(async () => (await treeLabels(page)).slice(0, 3)).toEqual(["docs", "e0/", "e1"]);
  expect(await page.locator(".mrv-workspace-head").innerText()).toContain(folder);

  await button(page, "Новая таблица (CSV → Excel)").click();
  await expect.poll(() => logText(page)).toContain("Создан файл: /home/u/out/table.csv");
  const [save] = await hostCalls(page, "plugin:dialog|save");
  expect(save.args).toEqual({
    options: {
      title: "Таблица для Excel (CSV)",
      defaultPath: "/home/u/docs/report.csv",
      filters: [{ name: "CSV / Excel", extensions: ["csv"] }],
    },
  });
  expect(await fileBytes(page, "/home/u/out/table.csv")).toEqual([0xef, 0xbb, 0xbf, ...utf8("Column1;Column2\nExample;MORVANE\n123;456\n")]);

  await button(page, "Открыть по умолчанию").click();
  await button(page, "Открыть по умолчанию").click();
  await expect.poll(async () => (await logText(page)).split(`openPath: ${OPEN_PATH_REFUSAL}`).length - 1).toBe(2);

  await button(page, "Список файлов").click();
  await expect.poll(() => logText(page)).toContain("Содержимое (до 80):\n[dir] e0\n[file] e1\n");
  const log = await logText(page);
  expect(log).toContain("[file] e79\n");
  expect(log).not.toContain("e80");
});

test("the terminal prints the echo and the host's refusal; a path in its output opens the card's own editor", async () => {
  const folder = "/home/u/docs";
  const user = env.addUser();
  const page = await openTools(env, user, {
    workdir: `  ${folder} `,
    host: { folders: { [folder]: [] }, files: { "/home/u/docs/notes.md": utf8("заметки") } },
  });
  await showTab(page, "pc");
  const input = page.locator(".mrv-terminal-out + div input");
  await input.fill("   ");
  await input.press("Enter");
  await button(page, "CMD").click();
  await input.fill("  type /home/u/docs/notes.md ");
  await input.press("Enter");
  await expect.poll(() => terminalLines(page)).toEqual([
    "PowerShell / CMD / SSH выполняются на этом ПК (Windows). Клик по пути в выводе — открыть редактор.",
    "$ cmd> type /home/u/docs/notes.md",
    SHELL_REFUSAL,
  ]);
  expect((await hostCalls(page, "desktop_shell_run")).map((c) => c.args)).toEqual([
    { kind: "cmd", script: "type /home/u/docs/notes.md", cwd: folder },
  ]);
  expect(await button(page, "Выполнить").isEnabled()).toBe(true);

  await page.locator(".mrv-path-link", { hasText: "/home/u/docs/notes.md" }).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("заметки");
  await editorDialog(page).getByRole("button", { name: "Закрыть", exact: true }).click();
  await editorDialog(page).waitFor({ state: "detached" });
});
