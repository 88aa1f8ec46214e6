import { describe, expect, it } from "vitest";
import type { ShellOutput } from "../host/commands";
import { shellOutputLines, splitLines } from "./shellOutput";

const out = (fields: Partial<ShellOutput>): ShellOutput => ({ ok: true, code: 0, stdout: "", stderr: "", ...fields });

describe("shellOutputLines", () => {
  it.each<[string, ShellOutput, string[]]>([
    ["CR LF and lone CR in stdout", out({ stdout: "a\r\nb\rc" }), ["a", "b", "c"]],
    ["lone CR in stderr stays", out({ stderr: "x\ry" }), ["[stderr]", "x\ry"]],
    ["CR LF in stderr", out({ stderr: "x\r\ny" }), ["[stderr]", "x", "y"]],
    ["stdout before stderr", out({ stdout: "o", stderr: "e" }), ["o", "[stderr]", "e"]],
    ["stdout ending in LF adds an empty line", out({ stdout: "a\n" }), ["a", ""]],
    ["empty output prints the exit code", out({ code: 3 }), ["[код выхода 3]"]],
    ["negative exit code", out({ code: -1, ok: false }), ["[код выхода -1]"]],
    ["output wins over code and ok", out({ stdout: "partial", code: 2, ok: false }), ["partial"]],
  ])("%s", (_name, output, lines) => {
    expect(shellOutputLines(output)).toEqual(lines);
  });

  it("treats non-text output fields as empty", () => {
    const odd = { ok: true, code: 7, stdout: null, stderr: 5 } as unknown as ShellOutput;
    expect(shellOutputLines(odd)).toEqual(["[код выхода 7]"]);
  });
});

describe("splitLines", () => {
  it.each<[string, string[]]>([
    ["one", ["one"]],
    ["a\nb", ["a", "b"]],
    ["a\r\nb\r\n", ["a", "b", ""]],
    ["a\rb", ["a\rb"]],
    ["", [""]],
  ])("%j", (text, lines) => {
    expect(splitLines(text)).toEqual(lines);
  });
});
