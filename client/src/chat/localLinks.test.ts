import { expect, test } from "vitest";
import { leadsAway, linkToLocalPath } from "./localLinks";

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

test.each([
  ["https://example.com/x", true],
  ["HTTP://EXAMPLE.COM/", true],
  ["  https://example.com/padded ", true],
  ["mailto:a@b.c", true],
  ["http://127.0.0.1:5173/other-port", true],
  ["notes.md", false],
  ["./notes.md", false],
  ["../index.html", false],
  ["/", false],
  ["/a", false],
  ["", false],
  ["#top", false],
  ["?q=1", false],
  ["//example.com/share", false],
  ["morvane://localhost/index.html", false],
  ["http://127.0.0.1:4173/index.html", false],
  ["irc://irc.example.net/room", false],
  ["https://", false],
])("a link to %j leads away from the app's page: %j", (target, away) => {
  expect(leadsAway(target, new URL("http://127.0.0.1:4173/index.html"))).toBe(away);
});

test("in the host the app's own scheme is the page's, whatever the path", () => {
  const page = new URL("morvane://localhost/index.html");
  expect(leadsAway("morvane://localhost/a", page)).toBe(false);
  expect(leadsAway("https://localhost/a", page)).toBe(true);
});
