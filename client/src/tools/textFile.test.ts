import { describe, expect, it } from "vitest";
import { answerBytes, decodeTextFile, editorKeepsLineEnds, encodeTextFile, fingerprintOf, fingerprintOfBytes, keepLineEnds, sameFingerprint } from "./textFile";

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

describe("keepLineEnds", () => {
  // What the editor hands back: every line break, of whatever kind, as its one line end.
  const asEditorHas = (text: string, eol: string) => text.replace(/\r\n|\r|\n/g, eol);
  const csv = 'id;note\r\n1;"two\nlines"\r\n2;"lone\rcr"\r\n3;end';

  it.each<[string, string, (normal: string, eol: string) => string, string]>([
    ["no edit at all", "a\r\nb\nc\rd", (t) => t, "a\r\nb\nc\rd"],
    ["a letter typed in a mixed file", "a\r\nb\nc\rd\n", (t) => t.replace("c", "cX"), "a\r\nb\ncX\rd\n"],
    ["CR only", "one\rtwo\rthree", (t) => t.replace("two", "2"), "one\r2\rthree"],
    ["CR LF only, a line added in the middle", "a\r\nb\r\nc\r\n", (t, eol) => t.replace("b" + eol, "b" + eol + "new" + eol), "a\r\nb\r\nnew\r\nc\r\n"],
    ["no final newline, text added at the end", "a\nb", (t) => t + "!", "a\nb!"],
    ["a final newline added", "a\r\nb", (t, eol) => t + eol, "a\r\nb\r\n"],
    ["a line removed keeps the others' ends", "a\r\nb\nc\r\n", (t, eol) => t.replace("b" + eol, ""), "a\r\nc\r\n"],
    ["an edit undone gives the original back", "x\ry\r\n", (t) => t.replace("y", "yy").replace("yy", "y"), "x\ry\r\n"],
    ["a CSV cell with quoted line breaks, edited in another row", csv, (t) => t.replace("3;end", "3;END"), csv.replace("3;end", "3;END")],
    ["a CSV cell edited inside its own lines", csv, (t) => t.replace("lines", "LINES"), csv.replace("lines", "LINES")],
    ["everything replaced", "a\r\nb\r\n", () => "x\ny", "x\r\ny"],
    ["empty file gets text", "", () => "a\nb", "a\nb"],
  ])("%s", (_name, original, edit, expected) => {
    for (const eol of ["\n", "\r\n"]) expect(keepLineEnds(original, edit(asEditorHas(original, eol), eol))).toBe(expected);
  });

  it("a byte-order mark and UTF-8 survive the round trip byte for byte", () => {
    const file = bytes(0xef, 0xbb, 0xbf, ...utf8("а;б\r\nв\rг\n"));
    const decoded = decodeTextFile(file);
    const edited = asEditorHas(decoded.text, "\n").replace("г", "гд");
    const saved = encodeTextFile(keepLineEnds(decoded.text, edited), decoded.hadBom);
    expect([...saved]).toEqual([0xef, 0xbb, 0xbf, ...utf8("а;б\r\nв\rгд\n")]);
    expect([...encodeTextFile(keepLineEnds(decoded.text, asEditorHas(decoded.text, "\n")), decoded.hadBom)]).toEqual([...file]);
  });
});

describe("editorKeepsLineEnds", () => {
  it.each<[string, string, boolean]>([
    ["no line end", "abc", true],
    ["LF only", "a\nb\n", true],
    ["CR LF only", "a\r\nb\r\n", true],
    ["a lone CR", "a\rb", false],
    ["CR LF and LF", "a\r\nb\nc", false],
    ["CR LF and a lone CR at the end", "a\r\nb\r", false],
    ["LF first, then CR LF", "a\nb\r\n", false],
  ])("%s", (_name, text, kept) => {
    expect(editorKeepsLineEnds(text)).toBe(kept);
  });
});

describe("fingerprintOf", () => {
  it("tells texts apart by their bytes as written, the mark included", async () => {
    const plain = await fingerprintOf("строка", false);
    expect(plain.length).toBe(12);
    expect(sameFingerprint(plain, await fingerprintOf("строка", false))).toBe(true);
    expect(sameFingerprint(plain, await fingerprintOf("строкa", false))).toBe(false);
    expect(sameFingerprint(plain, await fingerprintOf("строка", true))).toBe(false);
    expect(sameFingerprint(await fingerprintOf("\uFEFFa", false), await fingerprintOf("a", true))).toBe(true);
  });

  // The editor compares its text with the bytes as read, hashed without decoding and encoding them again.
  it.each<[string, number[], boolean]>([
    ["plain UTF-8 with CR LF", [...new TextEncoder().encode("строка\r\nб")], true],
    ["a byte-order mark", [0xef, 0xbb, 0xbf, 0x61], true],
    ["a mark and U+FEFF after it", [0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf, 0x61], true],
    ["a mark alone", [0xef, 0xbb, 0xbf], true],
    ["a byte that is not UTF-8", [0x63, 0x61, 0x66, 0xe9], false],
  ])("bytes as read and their text as saved: %s", async (_name, values, same) => {
    const bytes = Uint8Array.from(values);
    const { text, hadBom } = decodeTextFile(bytes);
    expect(sameFingerprint(await fingerprintOfBytes(bytes), await fingerprintOf(text, hadBom))).toBe(same);
  });
});
