import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fakeHostArg, installFakeHost, SHELL_REFUSAL, type FakeHostState } from "../../../tests/e2e/fakeHost";
import { NOT_UTF8_SAVE_REFUSED, readFileBytes, writeFileBytes, writeTextFile } from "./hostFs";
import { decodeTextFile } from "./textFile";
import { runDesktopShell } from "./shellOutput";

// The client's one fake of the host, on a window of this test's own: files by path, every call logged as the page sends it.
function installBridge(files: Record<string, number[]>, bytesAs?: "list") {
  (globalThis as { window?: unknown }).window = {};
  installFakeHost(fakeHostArg({ files, bytesAs }));
  return (window as unknown as { __fakeHost: FakeHostState }).__fakeHost;
}

const bytes = (...values: number[]) => [...values];
// As the editor reads a file: its bytes through the host, decoded leniently.
const readTextFile = async (path: string) => decodeTextFile(await readFileBytes(path));

beforeEach(() => {
  delete (globalThis as { window?: unknown }).window;
});
afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("reading and writing text files through the host", () => {
  it("keeps a byte-order mark through an edit and a save", async () => {
    const host = installBridge({ "/home/u/t.csv": bytes(0xef, 0xbb, 0xbf, 0x61, 0x3b, 0x62) });
    const file = await readTextFile("/home/u/t.csv");
    expect(file.text).toBe("a;b");
    await writeTextFile("/home/u/t.csv", `${file.text}\nc;d`, file);
    expect([...host.files["/home/u/t.csv"]]).toEqual([0xef, 0xbb, 0xbf, ...new TextEncoder().encode("a;b\nc;d")]);
  });

  it("sends the read with the path alone and takes a JSON list of byte values", async () => {
    const host = installBridge({ "/home/u/x.txt": [0x68, 0x69] }, "list");
    expect((await readTextFile("/home/u/x.txt")).text).toBe("hi");
    expect(host.calls).toEqual([{ cmd: "plugin:fs|read_text_file", args: { path: "/home/u/x.txt" }, path: "/home/u/x.txt" }]);
  });

  it("refuses to save a file that was not UTF-8 and makes no host call", async () => {
    const host = installBridge({ "/home/u/cp1251.txt": bytes(0xcf, 0xf0, 0xe8) });
    const file = await readTextFile("/home/u/cp1251.txt");
    expect(file.text).toBe("\uFFFD\uFFFD\uFFFD");
    await expect(writeTextFile("/home/u/cp1251.txt", file.text, file)).rejects.toThrow(NOT_UTF8_SAVE_REFUSED);
    expect(host.calls.map((call) => call.cmd)).toEqual(["plugin:fs|read_text_file"]);
    expect([...host.files["/home/u/cp1251.txt"]]).toEqual([0xcf, 0xf0, 0xe8]);
  });

  it("passes the host's refusal on as it came", async () => {
    installBridge({});
    await expect(readTextFile("/etc/passwd")).rejects.toBe("forbidden path: /etc/passwd");
  });

  it("sends the raw bytes with the path percent-encoded in a header", async () => {
    const host = installBridge({});
    await writeFileBytes("/home/u/мой отчёт#1.csv", Uint8Array.from([1, 2, 3]));
    expect(host.calls[0].cmd).toBe("plugin:fs|write_text_file");
    expect(host.calls[0].bytes).toEqual([1, 2, 3]);
    expect(host.calls[0].headers).toEqual({
      path: "%2Fhome%2Fu%2F%D0%BC%D0%BE%D0%B9%20%D0%BE%D1%82%D1%87%D1%91%D1%82%231.csv",
      options: "{}",
    });
    expect([...host.files["/home/u/мой отчёт#1.csv"]]).toEqual([1, 2, 3]);
  });
});

describe("runDesktopShell", () => {
  it.each<[string | null | undefined, string | null]>([
    ["  /home/u/proj ", "/home/u/proj"],
    ["", null],
    ["   ", null],
    [null, null],
    [undefined, null],
  ])("sends the folder %j as cwd %j", async (folder, cwd) => {
    const host = installBridge({});
    await expect(runDesktopShell("cmd", "dir", folder)).rejects.toBe(SHELL_REFUSAL);
    expect(host.calls).toEqual([{ cmd: "desktop_shell_run", args: { kind: "cmd", script: "dir", cwd } }]);
  });
});
