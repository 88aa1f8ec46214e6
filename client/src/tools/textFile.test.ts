import { describe, expect, it } from "vitest";
import { answerBytes, decodeTextFile, encodeTextFile } from "./textFile";

const bytes = (...values: number[]) => Uint8Array.from(values);
const utf8 = (text: string) => new TextEncoder().encode(text);

describe("decodeTextFile", () => {
  it.each<[string, Uint8Array, string, boolean, boolean]>([
    ["plain UTF-8", utf8("héllo\n"), "héllo\n", false, true],
    ["empty file", bytes(), "", false, true],
    ["leading byte-order mark is hidden", bytes(0xef, 0xbb, 0xbf, 0x61), "a", true, true],
    ["only a byte-order mark", bytes(0xef, 0xbb, 0xbf), "", true, true],
    ["two marks: only the first is taken away", bytes(0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 0x61), "\uFEFFa", true, true],
    ["mark in the middle is text", bytes(0x61, 0xef, 0xbb, 0xbf), "a\uFEFF", false, true],
    ["single-byte code page", bytes(0x63, 0xe9, 0x74, 0xe9), "c\uFFFDt\uFFFD", false, false],
    ["truncated sequence at the end", bytes(0x61, 0xd0), "a\uFFFD", false, false],
    ["mark followed by invalid bytes", bytes(0xef, 0xbb, 0xbf, 0xff), "\uFFFD", true, false],
  ])("%s", (_name, input, text, hadBom, validUtf8) => {
    expect(decodeTextFile(input)).toEqual({ text, hadBom, validUtf8 });
  });
});

describe("encodeTextFile", () => {
  it("writes no mark for a file that had none", () => {
    expect(encodeTextFile("a", false)).toEqual(bytes(0x61));
  });

  it("writes the mark of a text that begins with U+FEFF", () => {
    expect(encodeTextFile("\uFEFFa", false)).toEqual(bytes(0xef, 0xbb, 0xbf, 0x61));
  });

  it("puts back the mark the read took away", () => {
    expect(encodeTextFile("a", true)).toEqual(bytes(0xef, 0xbb, 0xbf, 0x61));
    expect(encodeTextFile("", true)).toEqual(bytes(0xef, 0xbb, 0xbf));
  });

  it.each<[string, Uint8Array]>([
    ["no mark", utf8("x = 1\nпривет\n")],
    ["one mark", bytes(0xef, 0xbb, 0xbf, ...utf8("Column1;Column2\n"))],
    ["two marks", bytes(0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 0x62)],
    ["empty", bytes()],
  ])("round-trips valid UTF-8 unchanged: %s", (_name, original) => {
    const decoded = decodeTextFile(original);
    expect(encodeTextFile(decoded.text, decoded.hadBom)).toEqual(original);
  });
});

describe("answerBytes", () => {
  it.each<[string, unknown]>([
    ["byte array", bytes(1, 2, 255)],
    ["array buffer", bytes(1, 2, 255).buffer],
    ["JSON list of byte values", [1, 2, 255]],
    ["view into a larger buffer", new Uint8Array(bytes(9, 1, 2, 255, 9).buffer, 1, 3)],
  ])("takes a %s", (_name, answer) => {
    expect(answerBytes(answer)).toEqual(bytes(1, 2, 255));
  });

  it("refuses an answer that is no bytes", () => {
    expect(() => answerBytes("text")).toThrow();
  });
});
