import { describe, expect, test } from "vitest";
import {
  FILE_INPUT_ACCEPT,
  fileNameOfPath,
  INGEST_FAILED,
  messageForServer,
  pendingFromIngest,
  readyStatus,
  storedUserText,
  type PendingAttachments,
} from "./attachments";
import { bytesOf } from "./hostFilePicker";

const two: PendingAttachments = { names: ["a.txt", "b.png"], appendix: "### Вложения\n\n**a.txt**" };
const nameless: PendingAttachments = { names: [], appendix: "" };

describe("the message of a send", () => {
  test.each([
    ["typed text, nothing pending", "Привет", null, "Привет", "Привет"],
    ["typed text and a digest", "Привет", two, "Привет\n\n### Вложения\n\n**a.txt**", "Привет\n\n[Файлы: a.txt, b.png]"],
    ["no text and a digest", "", two, "### Вложения\n\n**a.txt**", "[Файлы: a.txt, b.png]"],
    ["no text, no names, no digest", "", nameless, "", "Вложения"],
    ["a digest with blanks around it and no text", "", { names: ["x"], appendix: "  digest \n" }, "digest", "[Файлы: x]"],
    ["typed text with an empty digest", "hi", { names: ["x"], appendix: "" }, "hi", "hi\n\n[Файлы: x]"],
  ])("%s", (_name, text, pending, forServer, stored) => {
    expect(messageForServer(text, pending)).toBe(forServer);
    expect(storedUserText(text, pending)).toBe(stored);
  });
});

describe("the ingest answer", () => {
  test("gives the names in the answer's order and the digest as it comes", () => {
    const pending = pendingFromIngest({ success: true, appendix_markdown: "md", files: [{ name: "b" }, { name: "a" }] });
    expect(pending).toEqual({ names: ["b", "a"], appendix: "md" });
    expect(readyStatus(pending)).toBe("Файлы готовы: b, a");
    expect(readyStatus(pendingFromIngest({ files: [] }))).toBe("Вложения обработаны");
  });

  test.each([
    ["says it failed", { success: false, appendix_markdown: "x", files: [{ name: "a" }] }],
    ["has no list of files", { success: true, appendix_markdown: "x" }],
    ["has files that are no list", { success: true, files: { name: "a" } }],
  ])("that %s is a failure", (_name, answer) => {
    expect(() => pendingFromIngest(answer)).toThrow(INGEST_FAILED);
  });
});

test.each([
  ["/home/u/docs/report.pdf", "report.pdf"],
  ["C:\\Users\\u\\Desktop\\photo.png", "photo.png"],
  ["C:\\dir/mixed\\name.txt", "name.txt"],
  ["/home/u/folder/", "file"],
  ["C:\\dir\\", "file"],
  ["plain.md", "plain.md"],
])("a picked path %s is uploaded as %s", (path, name) => {
  expect(fileNameOfPath(path)).toBe(name);
});

test("the page's file chooser accepts the 29 extensions in order", () => {
  expect(FILE_INPUT_ACCEPT).toBe(
    ".txt,.md,.ts,.tsx,.js,.jsx,.json,.py,.rs,.toml,.yaml,.yml,.csv,.html,.css,.log,.env,.sh,.ps1,.bat,.cmd,.pdf,.docx,.xlsx,.png,.jpg,.jpeg,.webp,.bmp",
  );
});

test("the bytes of a whole-file read come as a buffer, a view or a list of numbers", () => {
  const expected = [1, 2, 255];
  expect([...bytesOf(new Uint8Array(expected).buffer)]).toEqual(expected);
  expect([...bytesOf(new Uint8Array([9, 1, 2, 255, 9]).subarray(1, 4))]).toEqual(expected);
  expect([...bytesOf(expected)]).toEqual(expected);
  expect(() => bytesOf("text")).toThrow();
});
