import { expect, test } from "vitest";
import { useE2E } from "./harness";
import { hold, hostCalls, release, waiting, type Entry } from "./toolsHost";
import { editorDialog, fileRow, openTools, settle, showTab, treeLabels, treeRows } from "./toolsPage";

const env = useE2E();

const dir = (name: string): Entry => ({ name, isDirectory: true });
const file = (name: string): Entry => ({ name, isDirectory: false });
const two = (i: number) => String(i).padStart(2, "0");

test("a working folder of 45 × 45 entries: 1,641 rows from 41 listings and 1,640 joins, drawn at three depths", async () => {
  const root = "/home/u/big";
  const folders: Record<string, Entry[]> = {};
  // The host's order is reversed, and files are mixed in, so the cut follows the sorted order.
  folders[root] = [
    ...Array.from({ length: 3 }, (_, i) => file(`f${i}.txt`)),
    ...Array.from({ length: 42 }, (_, i) => dir(`d${two(41 - i)}`)),
  ];
  for (let i = 0; i < 42; i++) {
    const folder = `${root}/d${two(i)}`;
    folders[folder] = [
      ...Array.from({ length: 40 }, (_, j) => file(`n${two(44 - j)}.md`)),
      ...Array.from({ length: 5 }, (_, j) => dir(`s${j}`)),
    ];
    // Second-level folders could be listed, but the tree stops above them.
    for (let j = 0; j < 5; j++) folders[`${folder}/s${j}`] = [file("deep.txt")];
  }
  const user = env.addUser();
  const page = await openTools(env, user, { host: { folders, openAnswers: [root] } });
  await showTab(page, "pc");
  // Choosing the folder stores it and makes exactly one rebuild.
  await page.getByRole("button", { name: "Выбрать папку", exact: true }).click();

  await expect.poll(async () => (await treeRows(page)).length).toBe(1641);
  const rows = await treeRows(page);
  const listings = await hostCalls(page, "plugin:fs|read_dir");
  expect(listings.map((c) => c.path)).toEqual([root, ...Array.from({ length: 40 }, (_, i) => `${root}/d${two(i)}`)]);
  expect((await hostCalls(page, "plugin:path|join")).length).toBe(1640);

  expect(rows[0]).toEqual({ label: "big", className: "mrv-tree-row", padding: "8px", role: null, tabIndex: null, title: null });
  const top = rows.filter((row) => row.padding === "20px");
  expect(top.map((row) => row.label)).toEqual(Array.from({ length: 40 }, (_, i) => `d${two(i)}/`));
  expect(top.every((row) => row.role === null && row.tabIndex === null && row.className === "mrv-tree-row")).toBe(true);
  // Each folder is followed by its five subfolders (not opened), then its first 35 files by name.
  const firstFolder = rows.slice(2, 42);
  expect(firstFolder.map((row) => row.label)).toEqual([
    ...Array.from({ length: 5 }, (_, j) => `s${j}/`),
    ...Array.from({ length: 35 }, (_, j) => `n${two(5 + j)}.md`),
  ]);
  expect(firstFolder.every((row) => row.padding === "32px")).toBe(true);
  expect(firstFolder[5]).toEqual({
    label: "n05.md",
    className: "mrv-tree-row clickable",
    padding: "32px",
    role: "button",
    tabIndex: "0",
    title: `${root}/d00/n05.md`,
  });
  expect(rows.some((row) => row.label === "deep.txt" || row.label.startsWith("f") || row.label === "d40/")).toBe(false);
  expect(env.pageErrors(page)).toEqual([]);
});

test("folders first, then files, each in the browser's locale order; equal names keep the host's order", async () => {
  const root = "/home/u/mixed";
  const composed = "\u00e9t\u00e9.txt";
  const decomposed = "e\u0301te\u0301.txt";
  const user = env.addUser();
  const page = await openTools(env, user, {
    workdir: root,
    host: {
      folders: {
        [root]: [
          file("b.txt"),
          dir("Zeta"),
          file(decomposed),
          file("ель.md"),
          file("B.md"),
          file("9.txt"),
          dir("alpha"),
          file(composed),
          file("ёлка.md"),
          file("10.txt"),
          file("_tmp"),
        ],
        [`${root}/Zeta`]: [],
        [`${root}/alpha`]: [file("z"), file("Y")],
      },
    },
  });
  await expect.poll(() => treeLabels(page)).toEqual([
    "mixed",
    "alpha/",
    "Y",
    "z",
    "Zeta/",
    "_tmp",
    "10.txt",
    "9.txt",
    "B.md",
    "b.txt",
    decomposed,
    composed,
    "ёлка.md",
    "ель.md",
  ]);
});

test("Enter or Space on a file row opens the editor on its path; other rows take neither focus nor clicks", async () => {
  const root = "/home/u/keys";
  const user = env.addUser();
  const page = await openTools(env, user, {
    workdir: root,
    host: {
      folders: { [root]: [file("a.md"), dir("src"), file("b.md")], [`${root}/src`]: [file("main.ts")] },
      files: { [`${root}/a.md`]: [0x61], [`${root}/b.md`]: [0x62], [`${root}/src/main.ts`]: [0x6d] },
    },
  });
  await fileRow(page, `${root}/b.md`).waitFor();

  // Tab goes from file row to file row, past the folder rows.
  await fileRow(page, `${root}/src/main.ts`).focus();
  await page.keyboard.press("Tab");
  expect(await page.evaluate(() => document.activeElement?.getAttribute("title"))).toBe(`${root}/a.md`);

  await page.keyboard.press("Enter");
  await expect.poll(() => editorDialog(page).locator(".mrv-modal-head").innerText()).toContain(`${root}/a.md`);
  await editorDialog(page).getByRole("button", { name: "Закрыть", exact: true }).click();
  await editorDialog(page).waitFor({ state: "detached" });

  await page.evaluate(() => {
    const seen: boolean[] = [];
    (window as unknown as { __prevented: boolean[] }).__prevented = seen;
    window.addEventListener("keydown", (event) => seen.push(event.defaultPrevented));
  });
  await fileRow(page, `${root}/b.md`).focus();
  await page.keyboard.press(" ");
  await expect.poll(() => editorDialog(page).locator(".mrv-modal-head").innerText()).toContain(`${root}/b.md`);
  // The key's own action (scrolling, for Space) is prevented.
  expect(await page.evaluate(() => (window as unknown as { __prevented: boolean[] }).__prevented)).toEqual([true]);
  await editorDialog(page).getByRole("button", { name: "Закрыть", exact: true }).click();

  await page.locator(".mrv-tree-row", { hasText: "src/" }).click();
  await page.locator(".mrv-tree-row", { hasText: "keys" }).click();
  await settle(page);
  expect(await editorDialog(page).count()).toBe(0);
  expect(await page.locator(".mrv-tree-row:not(.clickable)[tabindex]").count()).toBe(0);

  await fileRow(page, `${root}/src/main.ts`).click();
  await expect.poll(() => editorDialog(page).locator(".mrv-modal-head").innerText()).toContain(`${root}/src/main.ts`);
  expect((await hostCalls(page, "plugin:fs|read_text_file")).map((c) => c.path)).toEqual([
    `${root}/a.md`,
    `${root}/b.md`,
    `${root}/src/main.ts`,
  ]);
});

test("until a rebuild is ready the old rows stay; a rebuild overtaken by a newer one is dropped", async () => {
  const first = "/home/u/first";
  const second = "/home/u/second";
  const user = env.addUser();
  const page = await openTools(env, user, {
    workdir: first,
    host: {
      folders: { [first]: [file("one.txt")], [second]: [file("two.txt")] },
      openAnswers: [second],
      holds: [{ name: "first", cmd: "plugin:fs|read_dir", path: first }],
    },
  });
  await showTab(page, "pc");
  // The builds so far wait for their first listing; nothing is shown meanwhile.
  await expect.poll(() => waiting(page, "first")).toBeGreaterThan(0);
  expect(await treeRows(page)).toEqual([]);

  await page.getByRole("button", { name: "Выбрать папку", exact: true }).click();
  await expect.poll(() => treeLabels(page)).toEqual(["second", "two.txt"]);
  await release(page, "first");
  await settle(page);
  expect(await treeLabels(page)).toEqual(["second", "two.txt"]);

  // A tree still being built when the VPS tab is chosen: the VPS rows stay.
  await page.evaluate(() => window.localStorage.setItem("mrv_pc_workdir", "/home/u/first"));
  await hold(page, { name: "again", cmd: "plugin:fs|read_dir", path: first });
  await showTab(page, "chat");
  await expect.poll(() => waiting(page, "again")).toBeGreaterThan(0);
  expect(await treeLabels(page)).toEqual(["second", "two.txt"]);
  await showTab(page, "vps");
  await expect.poll(async () => (await treeLabels(page))[0]).toBe("SSH root@VPS");
  await release(page, "again");
  await settle(page);
  expect((await treeLabels(page))[0]).toBe("SSH root@VPS");
  // The overtaken build gave up after its listing instead of joining its entries.
  const joins = (await hostCalls(page, "plugin:path|join")).map((c) => (c.args as { paths: string[] }).paths[0]);
  expect(joins.filter((folder) => folder === first)).toEqual([]);
});

test("without a folder, hints; in a plain browser, the stored folder and a hint, with no host call", async () => {
  const user = env.addUser();
  const page = await openTools(env, user, { host: {} });
  await expect.poll(() => treeRows(page)).toEqual([
    { label: "Рабочая папка не выбрана", className: "mrv-tree-row hint", padding: "8px", role: null, tabIndex: null, title: null },
    {
      label: "Вкладка «Локальный агент» → «Выбрать папку»",
      className: "mrv-tree-row hint",
      padding: "20px",
      role: null,
      tabIndex: null,
      title: null,
    },
  ]);
  expect(await hostCalls(page)).toEqual([]);

  const browser = await openTools(env, user, { workdir: "C:\\Users\\me\\proj\\" });
  await expect.poll(async () => (await treeRows(browser)).map((row) => [row.label, row.className])).toEqual([
    ["C:\\Users\\me\\proj\\", "mrv-tree-row"],
    ["Дерево папок доступно только в настольном приложении", "mrv-tree-row hint"],
  ]);
});
