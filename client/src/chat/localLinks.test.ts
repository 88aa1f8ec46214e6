import { expect, test } from "vitest";
import { linkToLocalPath } from "./localLinks";

test.each([
  [null, null],
  [undefined, null],
  ["", null],
  ["   ", null],
  ["/home/u/project/main.rs", "/home/u/project/main.rs"],
  ["  /home/u/a.txt \n", "/home/u/a.txt"],
  ["/ab", "/ab"],
  ["/a", null],
  ["//server/share", null],
  ["relative/path.md", null],
  ["./local.md", null],
  ["https://example.com/x", null],
  ["mailto:a@b", null],
  ["C:\\Users\\file.txt", null],
])("%j gives %j", (target, path) => {
  expect(linkToLocalPath(target)).toBe(path);
});
