import { describe, expect, it } from "vitest";
import { splitPathLinks, type PathSegment } from "./pathLinks";

const t = (value: string): PathSegment => ({ type: "text", value });
const p = (value: string): PathSegment => ({ type: "path", value });

describe("splitPathLinks", () => {
  it.each<[string, string, PathSegment[]]>([
    ["empty line", "", [t("")]],
    ["no path", "nothing here", [t("nothing here")]],
    ["windows path with trailing comma", "see C:\\Users\\me\\a.txt, done", [t("see "), p("C:\\Users\\me\\a.txt,"), t(" done")]],
    ["windows path stops at a blank", "C:\\Program Files\\x", [p("C:\\Program"), t(" Files\\x")]],
    ["closing parenthesis belongs to the path", "(C:\\x)", [t("("), p("C:\\x)")]],
    ["letters before the drive letter", "abC:\\foo", [t("abC:\\foo")]],
    ["digit before the drive letter", "1C:\\foo", [t("1C:\\foo")]],
    ["underscore before the drive letter", "_C:\\foo", [t("_C:\\foo")]],
    ["drive without a part", "C:\\", [t("C:\\")]],
    ["windows path stops at quote and pipe", 'open "D:\\a\\b"|x', [t('open "'), p("D:\\a\\b"), t('"|x')]],
    ["windows path keeps Cyrillic and slashes", "E:\\Документы/план.txt ok", [p("E:\\Документы/план.txt"), t(" ok")]],
    ["windows path stops at a no-break space", "C:\\a\u00a0b", [p("C:\\a"), t("\u00a0b")]],
    ["single unix name is no path", "/usr", [t("/usr")]],
    ["unix path before a colon", "/home/u/x.txt:", [p("/home/u/x.txt"), t(":")]],
    ["unix path leaves the trailing slash", "/a/b/", [p("/a/b"), t("/")]],
    ["relative path", "src/app/main.ts", [t("src"), p("/app/main.ts")]],
    ["web address", "see https://example.com/docs/a", [t("see https:/"), p("/example.com/docs/a")]],
    ["Cyrillic name ends the unix match", "/home/u/Документы", [p("/home/u"), t("/Документы")]],
    ["Cyrillic name prevents the unix match", "/Документы/x", [t("/Документы/x")]],
    ["unix match inside a windows match is dropped", "D:\\data/x/y", [p("D:\\data/x/y")]],
    ["unix match that starts before a windows one wins", "/a/C:\\x", [p("/a/C"), t(":\\x")]],
    ["two paths", "/a/b /c/d", [p("/a/b"), t(" "), p("/c/d")]],
    ["two windows paths", "C:\\a D:\\b", [p("C:\\a"), t(" "), p("D:\\b")]],
    ["mixed kinds", "cp C:\\a\\b.txt /tmp/b.txt", [t("cp "), p("C:\\a\\b.txt"), t(" "), p("/tmp/b.txt")]],
  ])("%s", (_name, line, segments) => {
    expect(splitPathLinks(line)).toEqual(segments);
  });

  it("gives back the line when the segments are joined", () => {
    const line = "err at /srv/app/main.py:12 and C:\\w\\x.cs(3,4): boom";
    expect(
      splitPathLinks(line)
        .map((segment) => segment.value)
        .join(""),
    ).toBe(line);
  });
});
