import { expect, test } from "vitest";
import { useE2E } from "./harness";
import { fileBytes, hold, hostCalls, refuse, release, utf8, waiting, type Entry } from "./toolsHost";
import {
  cancelButton,
  editorDialog,
  editorText,
  fileRow,
  openTools,
  raiseOpenFile,
  saveButton,
  settle,
  typeAtEnd,
  waitForEditor,
} from "./toolsPage";

const env = useE2E();

const ROOT = "/home/u/proj";
const file = (name: string): Entry => ({ name, isDirectory: false });

/** A working folder whose files the tree shows; each file's bytes as given. */
function project(files: Record<string, number[]>) {
  return {
    folders: { [ROOT]: Object.keys(files).map(file) },
    files: Object.fromEntries(Object.entries(files).map(([name, bytes]) => [`${ROOT}/${name}`, bytes])),
  };
}

const writes = async (page: Parameters<typeof hostCalls>[0]) =>
  (await hostCalls(page, "plugin:fs|write_text_file")).map((c) => ({ path: c.path, text: new TextDecoder().decode(Uint8Array.from(c.bytes ?? [])) }));

test("the editor comes from the app's own files, colours the code, and saves the edit", async () => {
  const user = env.addUser();
  const path = `${ROOT}/main.ts`;
  const page = await openTools(env, user, {
    workdir: ROOT,
    host: { ...project({ "main.ts": utf8("const answer = 42;\n// note") }), holds: [{ name: "read", cmd: "plugin:fs|read_text_file" }] },
  });
  const requests: string[] = [];
  page.on("request", (request) => requests.push(request.url()));
  await fileRow(page, path).click();

  // Reading: the head and the foot only.
  await expect.poll(() => waiting(page, "read")).toBe(1);
  expect(await editorDialog(page).locator(".mrv-modal-head").innerText()).toContain(path);
  expect(await saveButton(page).isDisabled()).toBe(true);
  expect(await cancelButton(page).isEnabled()).toBe(true);
  expect(await editorDialog(page).locator(".mrv-monaco-wrap").count()).toBe(0);

  const worker = page.waitForEvent("worker");
  await release(page, "read");
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("const answer = 42;\n// note");
  expect(new URL((await worker).url()).origin).toBe(env.app.url);
  // Keyword, number and comment are drawn in token colours of their own.
  const tokenClasses = () =>
    editorDialog(page)
      .locator(".view-lines span span")
      .evaluateAll((spans) => new Set(spans.map((span) => span.className)).size);
  await expect.poll(tokenClasses).toBeGreaterThanOrEqual(3);
  expect(await editorDialog(page).locator(".monaco-editor").getAttribute("class")).not.toContain("vs-dark");
  expect(requests.filter((url) => !url.startsWith(env.app.url) && !url.startsWith(env.service.url))).toEqual([]);
  // Loaded on the click or ahead of it, the editor's code is the app's own.
  const editorCode = await page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name).filter((url) => url.includes("CodeEditor")));
  expect(editorCode.length).toBeGreaterThan(0);
  expect(editorCode.every((url) => url.startsWith(env.app.url))).toBe(true);

  // Keystrokes as fast as the browser takes them: none is lost to the dialog's own copy of the text.
  await typeAtEnd(page, " ok: abcdefghijklmnopqrstuvwxyz 0123456789");
  await expect.poll(() => editorText(page)).toBe("const answer = 42;\n// note ok: abcdefghijklmnopqrstuvwxyz 0123456789");
  await hold(page, { name: "write", cmd: "plugin:fs|write_text_file" });
  await saveButton(page).click();
  await expect.poll(() => saveButton(page).innerText()).toBe("…");
  expect(await saveButton(page).isDisabled()).toBe(true);
  expect(await cancelButton(page).isDisabled()).toBe(true);
  await release(page, "write");
  await editorDialog(page).waitFor({ state: "detached" });

  const [write] = await hostCalls(page, "plugin:fs|write_text_file");
  expect(new TextDecoder().decode(Uint8Array.from(write.bytes ?? []))).toBe("const answer = 42;\n// note ok: abcdefghijklmnopqrstuvwxyz 0123456789");
  expect(write.headers).toEqual({ path: encodeURIComponent(path), options: "{}" });
  expect(env.pageErrors(page)).toEqual([]);
});

test("a failed read shows the host's text and nothing to save; a failed save keeps the edits until a save succeeds", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, {
    workdir: ROOT,
    host: {
      ...project({ "gone.md": [], "empty.md": [] }),
      refusals: { [`plugin:fs|read_text_file ${ROOT}/gone.md`]: `forbidden path: ${ROOT}/gone.md`, "plugin:fs|write_text_file": "disk full" },
    },
  });
  await fileRow(page, `${ROOT}/gone.md`).click();
  await expect.poll(() => editorDialog(page).innerText()).toContain(`forbidden path: ${ROOT}/gone.md`);
  expect(await editorDialog(page).locator(".mrv-monaco-wrap").count()).toBe(0);
  expect(await saveButton(page).isDisabled()).toBe(true);

  // The open dialog follows the next file; an empty file opens as an empty editor.
  await raiseOpenFile(page, `${ROOT}/empty.md`);
  await waitForEditor(page);
  expect(await editorDialog(page).innerText()).not.toContain("forbidden path");
  expect(await editorText(page)).toBe("");
  await typeAtEnd(page, "# заголовок");
  await saveButton(page).click();
  await expect.poll(() => editorDialog(page).innerText()).toContain("disk full");
  expect(await saveButton(page).isEnabled()).toBe(true);
  expect(await editorText(page)).toBe("# заголовок");

  await refuse(page, "plugin:fs|write_text_file", null);
  await saveButton(page).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await fileBytes(page, `${ROOT}/empty.md`)).toEqual(utf8("# заголовок"));
});

test("a byte-order mark is hidden and written back; a file that is not UTF-8 shows U+FFFD and is never saved", async () => {
  const user = env.addUser();
  const bom = [0xef, 0xbb, 0xbf];
  const latin1 = [...utf8("caf"), 0xe9, ...utf8(" au lait")];
  const page = await openTools(env, user, {
    workdir: ROOT,
    local: { mrv_theme: "dark" },
    host: project({ "bom.txt": [...bom, ...utf8("строка")], "latin1.txt": latin1 }),
  });
  await fileRow(page, `${ROOT}/bom.txt`).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("строка");
  expect(await editorDialog(page).locator(".monaco-editor").getAttribute("class")).toContain("vs-dark");
  await typeAtEnd(page, "!");
  await saveButton(page).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await fileBytes(page, `${ROOT}/bom.txt`)).toEqual([...bom, ...utf8("строка!")]);

  await fileRow(page, `${ROOT}/latin1.txt`).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("caf\ufffd au lait");
  await typeAtEnd(page, ".");
  await saveButton(page).click();
  await expect
    .poll(() => editorDialog(page).innerText())
    .toContain("Файл не в кодировке UTF-8: сохранение отключено, чтобы не испортить его содержимое.");
  expect(await editorText(page)).toBe("caf\ufffd au lait.");
  expect((await writes(page)).map((w) => w.path)).toEqual([`${ROOT}/bom.txt`]);
  expect(await fileBytes(page, `${ROOT}/latin1.txt`)).toEqual(latin1);
});

test("late answers: an old read never fills a newer file, an old write never closes a newer dialog", async () => {
  const user = env.addUser();
  const a = `${ROOT}/a.txt`;
  const b = `${ROOT}/b.txt`;
  const page = await openTools(env, user, {
    workdir: ROOT,
    host: { ...project({ "a.txt": utf8("text of a"), "b.txt": utf8("text of b") }), holds: [{ name: "read-a", cmd: "plugin:fs|read_text_file", path: a }] },
  });
  await fileRow(page, a).click();
  await expect.poll(() => waiting(page, "read-a")).toBe(1);
  await raiseOpenFile(page, b);
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("text of b");
  await release(page, "read-a");
  await settle(page);
  expect(await editorText(page)).toBe("text of b");
  expect(await editorDialog(page).locator(".mrv-modal-head").innerText()).toContain(b);
  await typeAtEnd(page, "+");
  await saveButton(page).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await writes(page)).toEqual([{ path: b, text: "text of b+" }]);

  // A press on the backdrop while a save runs closes the dialog; the write still lands.
  await fileRow(page, a).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("text of a");
  await typeAtEnd(page, "!");
  await hold(page, { name: "write-a", cmd: "plugin:fs|write_text_file", path: a });
  await saveButton(page).click();
  await expect.poll(() => waiting(page, "write-a")).toBe(1);
  await page.locator(".mrv-modal-backdrop").click({ position: { x: 5, y: 5 } });
  await editorDialog(page).waitFor({ state: "detached" });

  await fileRow(page, b).click();
  await waitForEditor(page);
  await release(page, "write-a");
  await expect.poll(() => fileBytes(page, a)).toEqual(utf8("text of a!"));
  await settle(page);
  expect(await editorDialog(page).isVisible()).toBe(true);
  expect(await editorText(page)).toBe("text of b+");
  expect(await saveButton(page).innerText()).toBe("Сохранить");
});

test("a file opened, edited and saved with the text held by the editor alone: an undone edit asks nothing, the save keeps both marks", async () => {
  const user = env.addUser();
  const path = `${ROOT}/marks.txt`;
  // The read takes the first mark away; the second is text, which the editor keeps apart from its lines.
  const bytes = [0xef, 0xbb, 0xbf, ...utf8("\uFEFFid;name\r\n1;один\r\n")];
  const page = await openTools(env, user, { workdir: ROOT, host: project({ "marks.txt": bytes }) });
  const reopen = async () => {
    await fileRow(page, path).click();
    await waitForEditor(page);
    await expect.poll(() => editorText(page)).toContain("1;один");
  };
  const closeAtOnce = async () => {
    await editorDialog(page).getByRole("button", { name: "Закрыть", exact: true }).click();
    await editorDialog(page).waitFor({ state: "detached" });
  };

  await reopen();
  await typeAtEnd(page, "x");
  await page.keyboard.press("Backspace");
  await closeAtOnce();
  await reopen();
  await typeAtEnd(page, "yz");
  await page.keyboard.press("Control+z");
  await expect.poll(() => editorText(page)).not.toContain("yz");
  await closeAtOnce();

  await reopen();
  await typeAtEnd(page, "2;два");
  await saveButton(page).click();
  await editorDialog(page).waitFor({ state: "detached" });
  expect(await fileBytes(page, path)).toEqual([...bytes, ...utf8("2;два")]);
  expect(await writes(page)).toHaveLength(1);
});

test("the editor's code is loaded ahead once the shell has been quiet, before any file is opened, a part at a time, and its first editor built and taken down", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { workdir: ROOT, host: project({ "main.ts": utf8("let a = 1;") }) });
  const editorCode = () => page.evaluate(() => performance.getEntriesByType("resource").filter((entry) => entry.name.includes("CodeEditor")).length);
  await expect.poll(editorCode, { timeout: 30_000 }).toBeGreaterThan(0);
  expect(await editorDialog(page).count()).toBe(0);
  // Each part is asked for only once the one before has arrived and run, and all before the editor itself.
  const fetches = await page.evaluate(() =>
    (performance.getEntriesByType("resource") as PerformanceResourceTiming[])
      .filter((entry) => /\/(editor-\d+|CodeEditor)-[^/]*\.js$/.test(entry.name))
      .map((entry) => ({ name: entry.name.split("/").pop()!, start: entry.startTime, end: entry.responseEnd })),
  );
  const parts = fetches.filter((f) => f.name.startsWith("editor-"));
  expect(parts.length).toBeGreaterThan(10);
  expect(parts.map((f) => Number(f.name.split("-")[1]))).toEqual(parts.map((_, i) => i));
  for (let i = 1; i < parts.length; i++) expect(parts[i].start).toBeGreaterThanOrEqual(parts[i - 1].end);
  expect(fetches.at(-1)!.name).toMatch(/^CodeEditor-/);
  // Then the first editor is built ahead, out of sight, with the colouring of every language of the table
  // (JSON's from JavaScript, TOML's from INI), and taken down again: nothing of it is left on the page.
  const languages = ["bat", "csharp", "css", "go", "html", "ini", "java", "javascript", "kotlin", "markdown", "powershell", "python", "rust", "shell", "sql", "typescript", "xml", "yaml"];
  const builtAhead = () =>
    page.evaluate(
      (names) => ({
        languages: names.filter((name) => performance.getEntriesByType("resource").some((entry) => new RegExp(`/${name}-[^/]*\\.js$`).test(entry.name))),
        editorBuilt: document.querySelector(".monaco-aria-container") !== null,
        editorsLeft: document.querySelectorAll(".monaco-editor").length,
      }),
      languages,
    );
  await expect.poll(builtAhead, { timeout: 30_000 }).toEqual({ languages, editorBuilt: true, editorsLeft: 0 });
  expect(await editorDialog(page).count()).toBe(0);
  await fileRow(page, `${ROOT}/main.ts`).click();
  await waitForEditor(page);
  await expect.poll(() => editorText(page)).toBe("let a = 1;");
  expect(env.pageErrors(page)).toEqual([]);
});
