// The local tools keep the user's files and settings as they are: the editor
// writes back only what was edited and never drops edits without a question,
// paths are taken as given, and nothing of one sign-in reaches the next.

import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { signInWithCard, storageOf, useE2E } from "./harness";
import { replyEnded, send, streamBodies } from "./chatPage";
import { fileBytes, hostCalls, utf8, type Entry } from "./toolsHost";
import { editorDialog, editorText, fileRow, openTools, saveButton, settle, showTab, treeRows, typeAtEnd, waitForEditor } from "./toolsPage";

const env = useE2E();

const ROOT = "/home/u/proj";
const file = (name: string): Entry => ({ name, isDirectory: false });
const BOM = [0xef, 0xbb, 0xbf];
const dialogButton = (page: Page, name: string) => editorDialog(page).getByRole("button", { name, exact: true });
const question = (page: Page) => editorDialog(page).getByRole("alertdialog");
const writes = (page: Page) => hostCalls(page, "plugin:fs|write_text_file");

async function openFile(name: string, bytes: number[]): Promise<{ page: Page; path: string }> {
  const user = env.addUser();
  const path = `${ROOT}/${name}`;
  const page = await openTools(env, user, { workdir: ROOT, host: { folders: { [ROOT]: [file(name)] }, files: { [path]: bytes } } });
  await fileRow(page, path).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).not.toBe("");
  return { page, path };
}

const csv = 'id;note\r\n1;"two\nlines"\r\n2;"lone\rcr"\r\n3;"a\u2028b"\r\n';

test.each<[string, number[], string, number[]]>([
  ["mixed CR LF, LF and CR line ends", utf8("a\r\nb\nc\rd"), "!", utf8("a\r\nb\nc\rd!")],
  ["CR only", utf8("one\rtwo\r"), "X", utf8("one\rtwo\rX")],
  ["CR LF with a final line end", utf8("a\r\nb\r\n"), "X", utf8("a\r\nb\r\nX")],
  ["no final line end", utf8("x\ny"), "z", utf8("x\nyz")],
  ["a byte-order mark and CR LF", [...BOM, ...utf8("а;б\r\nв")], "г", [...BOM, ...utf8("а;б\r\nвг")]],
  ["a CSV with line breaks inside quoted cells", utf8(csv), "4;x", utf8(csv + "4;x")],
  ["a mixed file saved without an edit", utf8("a\r\nb\nc\r"), "", utf8("a\r\nb\nc\r")],
])("%s: the save changes only the typed bytes", async (name, bytes, typed, expected) => {
  const { page, path } = await openFile("data.csv", bytes);
  if (typed !== "") {
    await typeAtEnd(page, typed);
    await expect.poll(async () => (await editorText(page)).endsWith(typed)).toBe(true);
  }
  await saveButton(page).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await fileBytes(page, path)).toEqual(expected);
  expect(await writes(page)).toHaveLength(1);
  void name;
});

test("a press outside the dialog with unsaved edits asks; each answer does what it says", async () => {
  const { page, path } = await openFile("notes.txt", utf8("текст"));
  // Without edits the press closes at once.
  await page.locator(".mrv-modal-backdrop").click({ position: { x: 5, y: 5 } });
  await editorDialog(page).waitFor({ state: "detached" });

  await fileRow(page, path).click();
  await waitForEditor(page);
  await typeAtEnd(page, " правка");
  await expect.poll(() => editorText(page)).toBe("текст правка");
  await page.locator(".mrv-modal-backdrop").click({ position: { x: 5, y: 5 } });
  await question(page).waitFor();
  expect(await question(page).innerText()).toContain("В файле есть несохранённые изменения. Сохранить их?");
  await dialogButton(page, "Продолжить правку").click();
  await expect.poll(() => question(page).count()).toBe(0);
  expect(await editorText(page)).toBe("текст правка");

  await dialogButton(page, "Закрыть").click();
  await dialogButton(page, "Не сохранять").click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await writes(page)).toEqual([]);
  expect(await fileBytes(page, path)).toEqual(utf8("текст"));

  await fileRow(page, path).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("текст");
  await typeAtEnd(page, "!");
  await page.locator(".mrv-modal-backdrop").click({ position: { x: 5, y: 5 } });
  await question(page).getByRole("button", { name: "Сохранить", exact: true }).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await fileBytes(page, path)).toEqual(utf8("текст!"));
});

test("a file changed on disk since it was opened is not overwritten without a question", async () => {
  const { page, path } = await openFile("config.ini", utf8("a=1\n"));
  await typeAtEnd(page, "b=2");
  await page.evaluate((p) => {
    (window as unknown as { __fakeHost: { files: Record<string, number[]> } }).__fakeHost.files[p] = Array.from(new TextEncoder().encode("a=1\nchanged=elsewhere\n"));
  }, path);
  await saveButton(page).click();
  await question(page).waitFor();
  expect(await question(page).innerText()).toContain("Файл изменён на диске после открытия. Перезаписать его?");
  await question(page).getByRole("button", { name: "Отмена", exact: true }).click();
  await settle(page);
  expect(await editorDialog(page).isVisible()).toBe(true);
  expect(await writes(page)).toEqual([]);

  await dialogButton(page, "Сохранить").click();
  await question(page).getByRole("button", { name: "Перезаписать", exact: true }).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await fileBytes(page, path)).toEqual(utf8("a=1\nb=2"));
});

test("a folder whose name ends with a blank is stored and listed exactly as chosen", async () => {
  const user = env.addUser();
  const chosen = "/home/u/proj ";
  const page = await openTools(env, user, { host: { folders: { [chosen]: [file("a.txt")] }, files: { [chosen + "/a.txt"]: utf8("a") }, openAnswers: [chosen] } });
  await showTab(page, "pc");
  await page.getByRole("button", { name: "Выбрать папку", exact: true }).click();
  await expect.poll(async () => (await storageOf(page, "local")).mrv_pc_workdir).toBe(chosen);
  await fileRow(page, chosen + "/a.txt").waitFor();
});

test("rows of names listed twice stay unique: rebuilds leave no ghost rows, on any tab", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { workdir: ROOT, host: { folders: { [ROOT]: [file("same"), file("same"), file("other")] } } });
  const labels = async () => (await treeRows(page)).map((row) => row.label);
  await expect.poll(labels).toEqual(["proj", "other", "same", "same"]);
  for (const tab of ["pc", "chat", "pc", "chat"] as const) {
    await showTab(page, tab);
    await settle(page);
  }
  await expect.poll(labels).toEqual(["proj", "other", "same", "same"]);
  await showTab(page, "vps");
  await expect.poll(async () => (await labels()).some((label) => label === "same" || label === "other")).toBe(false);
});

test("sign-out closes the editor: the next user never meets the previous user's file", async () => {
  const anna = env.addUser();
  const boris = env.addUser();
  const path = `${ROOT}/anna.txt`;
  const page = await openTools(env, anna, { workdir: ROOT, host: { folders: { [ROOT]: [file("anna.txt")] }, files: { [path]: utf8("Анна") } } });
  await fileRow(page, path).click();
  await waitForEditor(page);
  // The menu's sign-out is reached however the dialog covers the page (a key, an expired session).
  await page.evaluate(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "Выйти")?.click());
  await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
  await signInWithCard(page, env.service.url, boris);
  await page.locator(".mrv-tree-panel").waitFor();
  await settle(page);
  expect(await editorDialog(page).count()).toBe(0);
});

test("a VPS connect answer that lands after another user signed in leaves that user's session and messages alone", async () => {
  const anna = env.addUser();
  const boris = env.addUser();
  env.service.scriptReply({ method: "POST", path: "/api/v1/vps/connect", hold: "connect", json: { connected: true, host: "anna.vps", user: "root" } });
  const page = await openTools(env, anna);
  await showTab(page, "vps");
  await page.getByPlaceholder("Хост").fill("anna.vps");
  await page.getByPlaceholder("Пароль").fill("secret");
  await page.getByRole("button", { name: "Подключить", exact: true }).click();
  await env.service.waitForHold("connect");
  await page.getByRole("button", { name: "Выйти", exact: true }).first().click();
  await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
  await signInWithCard(page, env.service.url, boris);
  await page.locator(".mrv-tree-panel").waitFor();
  env.service.release("connect");
  const [connect] = env.service.requests({ method: "POST", path: "/api/v1/vps/connect" });
  await expect.poll(() => connect.finished || connect.aborted).toBe(true);
  await settle(page);
  expect((await storageOf(page, "local")).mrv_vps_session_v1 ?? "").not.toContain("anna.vps");

  await showTab(page, "chat");
  env.service.scriptStream({ steps: [{ events: [{ type: "token", text: "ok" }, { type: "done" }] }] });
  await send(page, "где я работаю?");
  await replyEnded(page);
  const [body] = streamBodies(env);
  expect(body.runtime_type).not.toBe("vps");
  expect(String(body.client_context)).not.toContain("anna.vps");
});
