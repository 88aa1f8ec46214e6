import { describe, expect, it } from "vitest";
import { buildFolderTree, type HostCall, type TreeRow } from "./folderTree";
import { connectionRows, type ConnectionsInput } from "./connectionRows";
import { createLatestOnly } from "./latestOnly";

type Entry = { name: string; isDirectory: boolean; isFile?: boolean; isSymlink?: boolean };

/** A fake host over an in-memory folder map; it records every call and checks that calls never overlap. */
function fakeHost(folders: Record<string, Entry[]>, options: { failJoinOf?: string } = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let outstanding = 0;
  let maxOutstanding = 0;
  const call: HostCall = async (cmd, args) => {
    calls.push({ cmd, args });
    outstanding++;
    maxOutstanding = Math.max(maxOutstanding, outstanding);
    await Promise.resolve();
    outstanding--;
    if (cmd === "plugin:fs|read_dir") {
      const entries = folders[args.path as string];
      if (!entries) throw "forbidden path: " + String(args.path);
      return entries;
    }
    if (cmd === "plugin:path|join") {
      const [folder, name] = args.paths as [string, string];
      if (name === options.failJoinOf) throw "join failed";
      return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
    }
    throw `unexpected command ${cmd}`;
  };
  return { call, calls, maxOutstanding: () => maxOutstanding };
}

const dir = (name: string): Entry => ({ name, isDirectory: true, isFile: false, isSymlink: false });
const file = (name: string): Entry => ({ name, isDirectory: false, isFile: true, isSymlink: false });

describe("buildFolderTree", () => {
  it("stops at 1,641 rows, 41 listings and 1,640 joins, one call at a time", async () => {
    const folders: Record<string, Entry[]> = {};
    const many = (prefix: string) =>
      Array.from({ length: 45 }, (_, i) => (i % 3 === 0 ? dir(`${prefix}d${i}`) : file(`${prefix}f${i}`)));
    folders["/w"] = Array.from({ length: 45 }, (_, i) => dir(`sub${String(i).padStart(2, "0")}`));
    for (const entry of folders["/w"]) folders[`/w/${entry.name}`] = many("x");
    // Folders of the second level exist and could be listed, but must not be.
    for (const entry of folders["/w"]) for (const inner of many("x")) folders[`/w/${entry.name}/${inner.name}`] = [file("deep")];

    const host = fakeHost(folders);
    const rows = await buildFolderTree("/w", 2, host.call);

    expect(rows.length).toBe(1641);
    expect(host.calls.filter((c) => c.cmd === "plugin:fs|read_dir").length).toBe(41);
    expect(host.calls.filter((c) => c.cmd === "plugin:path|join").length).toBe(1640);
    expect(host.maxOutstanding()).toBe(1);
    expect(rows.some((row) => row.label === "deep")).toBe(false);
    expect(rows.filter((row) => row.depth === 1).map((row) => row.label)).toEqual(
      Array.from({ length: 40 }, (_, i) => `sub${String(i).padStart(2, "0")}/`),
    );
    expect(new Set(rows.map((row) => row.id)).size).toBe(rows.length);
  });

  it("puts folders first, each group in locale order, each folder followed by its entries", async () => {
    const host = fakeHost({
      "/home/u/proj": [file("b.txt"), dir("src"), file("A.md"), dir("Docs"), file("ä.txt"), file("a.txt")],
      "/home/u/proj/src": [file("main.ts"), dir("lib")],
      "/home/u/proj/Docs": [],
      "/home/u/proj/src/lib": [file("never.ts")],
    });
    const rows = await buildFolderTree("/home/u/proj", 2, host.call);
    expect(rows).toEqual<TreeRow[]>([
      { id: "root", label: "proj", depth: 0 },
      { id: "1:/home/u/proj/Docs", label: "Docs/", depth: 1 },
      { id: "1:/home/u/proj/src", label: "src/", depth: 1 },
      { id: "2:/home/u/proj/src/lib", label: "lib/", depth: 2 },
      { id: "2:/home/u/proj/src/main.ts", label: "main.ts", depth: 2, path: "/home/u/proj/src/main.ts" },
      { id: "1:/home/u/proj/A.md", label: "A.md", depth: 1, path: "/home/u/proj/A.md" },
      { id: "1:/home/u/proj/a.txt", label: "a.txt", depth: 1, path: "/home/u/proj/a.txt" },
      { id: "1:/home/u/proj/ä.txt", label: "ä.txt", depth: 1, path: "/home/u/proj/ä.txt" },
      { id: "1:/home/u/proj/b.txt", label: "b.txt", depth: 1, path: "/home/u/proj/b.txt" },
    ]);
    expect(host.calls.map((c) => c.args)).toContainEqual({ path: "/home/u/proj" });
    expect(host.calls.map((c) => c.args)).toContainEqual({ paths: ["/home/u/proj", "src"] });
  });

  it("keeps the host's order for names that compare equal", async () => {
    const host = fakeHost({ "/w": [file("same"), dir("x"), file("same")] });
    const rows = await buildFolderTree("/w", 2, host.call);
    expect(rows.map((row) => row.label)).toEqual(["w", "x/", "same", "same"]);
  });

  it("gives rows unique ids even when two entries join to the same path", async () => {
    // "f" is listed twice by the host.
    const host = fakeHost({ "/w": [dir("a"), dir("a/"), file("f"), file("f")], "/w/a": [file("root")], "/w/a/": [file("root")] });
    const rows = await buildFolderTree("/w", 2, host.call);
    expect(rows.map((row) => row.label)).toEqual(["w", "a/", "root", "a//", "root", "f", "f"]);
    expect(new Set(rows.map((row) => row.id)).size).toBe(rows.length);
  });

  it("counts only isDirectory true as a folder", async () => {
    const host = fakeHost({
      "/w": [{ name: "link", isDirectory: false, isFile: false, isSymlink: true }, dir("d")],
      "/w/d": [],
    });
    const rows = await buildFolderTree("/w", 2, host.call);
    expect(rows[2]).toEqual({ id: "1:/w/link", label: "link", depth: 1, path: "/w/link" });
    expect(host.calls.some((c) => c.args.path === "/w/link")).toBe(false);
  });

  it("skips folders that the host will not list and goes on", async () => {
    const host = fakeHost({ "/w": [dir("locked"), dir("open"), file("z")], "/w/open": [file("in")] });
    const rows = await buildFolderTree("/w", 2, host.call);
    expect(rows.map((row) => row.label)).toEqual(["w", "locked/", "open/", "in", "z"]);
  });

  it("gives the root row alone when the working folder cannot be listed", async () => {
    const host = fakeHost({});
    expect(await buildFolderTree("/etc", 2, host.call)).toEqual([{ id: "root", label: "etc", depth: 0 }]);
  });

  it("fails when a path join fails", async () => {
    const host = fakeHost({ "/w": [file("a"), file("bad")] }, { failJoinOf: "bad" });
    await expect(buildFolderTree("/w", 2, host.call)).rejects.toBe("join failed");
  });

  it.each([
    ["/", "/"],
    ["C:\\Users\\me\\proj\\", "proj"],
    ["/home/u/docs/", "docs"],
    ["relative", "relative"],
  ])("names the root %j as %j", async (rootPath, label) => {
    const rows = await buildFolderTree(rootPath, 2, fakeHost({}).call);
    expect(rows[0]).toEqual({ id: "root", label, depth: 0 });
  });

  it("builds nothing and calls nothing for a blank folder", async () => {
    const host = fakeHost({});
    expect(await buildFolderTree("  ", 2, host.call)).toEqual([]);
    expect(host.calls).toEqual([]);
  });

  it("lists the working folder without opening folders when maxDepth is 1", async () => {
    const host = fakeHost({ "/w": [dir("d")], "/w/d": [file("x")] });
    const rows = await buildFolderTree("/w", 1, host.call);
    expect(rows.map((row) => row.label)).toEqual(["w", "d/"]);
  });
});

const input = (fields: Partial<ConnectionsInput>): ConnectionsInput => ({
  tab: "chat",
  session: { connected: false, host: "", user: "" },
  workdir: "",
  inHost: true,
  ...fields,
});

describe("connectionRows", () => {
  const noTree = async (): Promise<TreeRow[]> => {
    throw new Error("no tree expected");
  };

  it("shows the VPS hints on the vps tab with the defaults for an empty session", async () => {
    const rows = await connectionRows(input({ tab: "vps", workdir: "/w" }), noTree);
    expect(rows.map((row) => [row.label, row.depth, row.hint])).toEqual([
      ["SSH root@VPS", 0, true],
      [" /", 1, true],
      [" /root", 1, true],
      [" /home", 1, true],
      [" /morvane-ide", 1, true],
      ["→ дерево на диске VPS в реальном времени — через терминал/агента на сервере", 1, true],
    ]);
  });

  it("shows the VPS hints on the chat tab only for a connected session with a host", async () => {
    const connected = { connected: true, host: "srv", user: "ann" };
    expect((await connectionRows(input({ session: connected }), noTree))[0].label).toBe("SSH ann@srv");
    const rows = await connectionRows(input({ session: { connected: true, host: "", user: "ann" } }), noTree);
    expect(rows[0].label).toBe("Рабочая папка не выбрана");
    const pc = await connectionRows(input({ tab: "pc", session: connected }), noTree);
    expect(pc[0].label).toBe("Рабочая папка не выбрана");
  });

  it("shows the folder hints for a blank working folder", async () => {
    const rows = await connectionRows(input({ tab: "pc", workdir: "   " }), noTree);
    expect(rows).toEqual([
      { id: "no-folder", label: "Рабочая папка не выбрана", depth: 0, hint: true },
      { id: "no-folder-how", label: "Вкладка «Локальный агент» → «Выбрать папку»", depth: 1, hint: true },
    ]);
  });

  it("shows the stored folder and a hint outside the host, with no host call", async () => {
    const rows = await connectionRows(input({ tab: "pc", workdir: " /home/u ", inHost: false }), noTree);
    expect(rows[0]).toEqual({ id: "folder", label: " /home/u ", depth: 0 });
    expect(rows[1].hint).toBe(true);
    expect(rows.some((row) => row.path !== undefined)).toBe(false);
  });

  it("builds the tree two levels deep inside the host", async () => {
    const seen: [string, number][] = [];
    await connectionRows(input({ tab: "pc", workdir: "/w" }), async (root, depth) => {
      seen.push([root, depth]);
      return [];
    });
    expect(seen).toEqual([["/w", 2]]);
  });
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("createLatestOnly", () => {
  const rowsOf = (label: string): TreeRow[] => [{ id: label, label, depth: 0 }];

  it("drops a rebuild that ends after a newer one started", async () => {
    const applied: TreeRow[][] = [];
    const latest = createLatestOnly<TreeRow[]>((rows) => applied.push(rows));
    const slowTree = deferred<TreeRow[]>();
    const first = latest.run(() => slowTree.promise);
    const second = latest.run(() => connectionRows(input({ tab: "vps" }), async () => []));
    await second;
    slowTree.resolve(rowsOf("late tree"));
    await first;
    expect(applied.map((rows) => rows[0].label)).toEqual(["SSH root@VPS"]);
  });

  it("drops an older rebuild even when it ends first", async () => {
    const applied: string[] = [];
    const latest = createLatestOnly<TreeRow[]>((rows) => applied.push(rows[0].label));
    const a = deferred<TreeRow[]>();
    const b = deferred<TreeRow[]>();
    const runA = latest.run(() => a.promise);
    const runB = latest.run(() => b.promise);
    a.resolve(rowsOf("a"));
    await runA;
    b.resolve(rowsOf("b"));
    await runB;
    expect(applied).toEqual(["b"]);
  });

  it("keeps what it had when the newest rebuild fails", async () => {
    const applied: string[] = [];
    const latest = createLatestOnly<TreeRow[]>((rows) => applied.push(rows[0].label));
    await latest.run(async () => rowsOf("first"));
    await latest.run(() => buildFolderTree("/w", 2, fakeHost({ "/w": [file("x")] }, { failJoinOf: "x" }).call));
    expect(applied).toEqual(["first"]);
  });

  it("applies nothing after cancel", async () => {
    const applied: string[] = [];
    const latest = createLatestOnly<TreeRow[]>((rows) => applied.push(rows[0].label));
    const pending = deferred<TreeRow[]>();
    const run = latest.run(() => pending.promise);
    latest.cancel();
    pending.resolve(rowsOf("gone"));
    await run;
    expect(applied).toEqual([]);
  });
});

describe("a superseded build", () => {
  it("stops calling the host once a newer rebuild has started", async () => {
    const folders: Record<string, Entry[]> = { "/w": Array.from({ length: 40 }, (_, i) => dir(`d${i}`)) };
    for (let i = 0; i < 40; i++) folders[`/w/d${i}`] = Array.from({ length: 40 }, (_, j) => file(`f${j}`));
    const host = fakeHost(folders);
    const applied: string[] = [];
    const latest = createLatestOnly<TreeRow[]>((rows) => applied.push(rows[0].label));
    let callsWhenSuperseded = -1;
    const countingCall: HostCall = (cmd, args) => {
      if (host.calls.length === 100) {
        callsWhenSuperseded = host.calls.length;
        void latest.run(async () => [{ id: "newer", label: "newer", depth: 0 }]);
      }
      return host.call(cmd, args);
    };
    await latest.run((isCurrent) => buildFolderTree("/w", 2, countingCall, isCurrent));
    expect(callsWhenSuperseded).toBe(100);
    expect(host.calls.length).toBe(101);
    expect(applied).toEqual(["newer"]);
  });
});
