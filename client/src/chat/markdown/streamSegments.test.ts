import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { MarkdownBody, parseMarkdown } from "./Markdown";
import { GrowingReply, replyText } from "../growingReply";
import {
  appendMarkdown,
  appendPlain,
  emptySegmentCache,
  LONG_LINE_SIZES,
  markdownBlocks,
  type SegmentCache,
} from "./streamSegments";

const ANSWER = [
  "# Разбор проекта",
  "",
  "Первый абзац с **жирным** текстом и `кодом`.",
  "Вторая строка того же абзаца.",
  "",
  "1. шаг один",
  "",
  "2. шаг два",
  "   продолжение шага",
  "",
  "   второй абзац шага",
  "",
  "- пункт",
  "- пункт два",
  "",
  "```ts",
  "const a = 1;",
  "",
  "",
  "function f() {}",
  "```",
  "",
  "    indented code",
  "",
  "    more code",
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | 2 |",
  "",
  "> цитата",
  ">",
  "> ещё",
  "",
  "~~~~",
  "``` not a close",
  "",
  "~~~~",
  "",
  "---",
  "",
  "Конец ~~зачёркнуто~~ и ссылка https://example.com.",
  "",
].join("\n");

/** The text fed in pieces of `step` code units. */
function grow(text: string, step: number, append: (c: SegmentCache, piece: string) => SegmentCache): SegmentCache {
  let cache = emptySegmentCache();
  for (let at = 0; at < text.length; at += step) cache = append(cache, text.slice(at, at + step));
  return cache;
}

const all = (cache: SegmentCache) => [...cache.sealed, cache.tail];

// White space between block elements draws nothing, and neither do the plain
// wrapper blocks that group segments (Markdown output has no div of its own).
const html = (element: Parameters<typeof renderToStaticMarkup>[0]) =>
  renderToStaticMarkup(element).replace(/<\/?div[^>]*>/g, "").replace(/>\s+</g, "><");

// Segments as small as the rules allow, so that the short answer above is split wherever it can be.
const md = (cache: SegmentCache, piece: string) => appendMarkdown(cache, piece, 1);

describe("markdown segments", () => {
  test.each([1, 3, 7, 50, 10_000])("grown %i code units at a time, they are the same as split at once", (step) => {
    const grown = grow(ANSWER, step, md);
    const once = md(emptySegmentCache(), ANSWER);
    expect(all(grown)).toEqual(all(once));
    expect(all(grown).join("")).toBe(ANSWER);
  });

  test("a fenced block with blank lines inside, list items and indented code stay whole", () => {
    const { sealed } = md(emptySegmentCache(), ANSWER);
    expect(sealed.some((s) => s.includes("const a = 1;") && s.includes("function f() {}"))).toBe(true);
    expect(sealed.some((s) => s.includes("1. шаг один") && s.includes("второй абзац шага") && s.includes("- пункт два"))).toBe(true);
    expect(sealed.some((s) => s.includes("indented code") && s.includes("more code"))).toBe(true);
    expect(sealed.some((s) => s.includes("``` not a close\n\n~~~~"))).toBe(true);
  });

  test("segments hold at least the given size, except the tail", () => {
    const long = ANSWER.repeat(16);
    const { sealed } = appendMarkdown(emptySegmentCache(), long, 1024);
    expect(sealed.length).toBeGreaterThan(3);
    for (const segment of sealed) expect(segment.length).toBeGreaterThanOrEqual(1024);
  });

  test("the answer cut at any line, or two units into it, draws exactly like the whole cut drawn at once", () => {
    const cuts = [...ANSWER.matchAll(/\n/g)].flatMap((match) => [match.index, match.index + 1, match.index + 3]);
    for (const end of cuts) {
      const prefix = ANSWER.slice(0, end);
      const whole = html(parseMarkdown(prefix));
      expect(html(createElement(GrowingReply, { text: replyText(prefix) }))).toBe(whole);
      expect(html(createElement(MarkdownBody, { text: prefix }))).toBe(whole);
    }
  });

  test("a long answer, in many blocks, draws like the whole answer, growing or stored", () => {
    const long = Array.from({ length: 130 }, (_, i) => ANSWER.replace("Разбор проекта", "Часть " + i)).join("\n");
    expect(markdownBlocks(long).length).toBeGreaterThan(33);
    const whole = html(parseMarkdown(long));
    expect(html(createElement(GrowingReply, { text: replyText(long) }))).toBe(whole);
    expect(html(createElement(MarkdownBody, { text: long }))).toBe(whole);
  }, 30_000);

  // The stored answer is the reply trimmed, and replaces it in the same elements: it must draw as the reply did.
  test.each([
    { name: "the same text", whole: "## Итог\n\nГотово." },
    { name: "blank lines and spaces at the end", whole: "Готово.\n\n  \n" },
    { name: "new lines at the start", whole: "\n\nГотово." },
    { name: "blank lines after a closed code block", whole: "```ts\nconst x = 1;\n```\n\n" },
  ])("a reply drawn as Markdown draws as its stored answer: $name", ({ whole }) => {
    expect(html(createElement(GrowingReply, { text: replyText(whole) }))).toBe(html(createElement(MarkdownBody, { text: whole.trim() })));
  });

  test("a stored message with link references or footnotes is parsed whole, so they resolve", () => {
    const text = "См. [документацию][docs] и сноску[^1].\n\nДалее.\n\n[docs]: https://example.com/docs\n[^1]: Пояснение.\n";
    const drawn = html(createElement(MarkdownBody, { text }));
    expect(drawn).toBe(html(parseMarkdown(text)));
    expect(drawn).toContain('href="https://example.com/docs"');
  });

  // Each kind of HTML block that blank lines do not end, with blank lines and unindented lines inside.
  test.each([
    ["a comment", "<!-- начало\n\nвнутри комментария\n\n-->"],
    ["pre", "<pre>\nстрока\n\nещё строка\n</pre>"],
    ["script", "<SCRIPT>\nlet a = 1;\n\nlet b = 2;\n</script>"],
    ["style", "<style>\np { color: red }\n\nh1 {}\n</style>"],
    ["textarea", "<textarea>\nполе\n\nещё\n</textarea>"],
    ["a processing instruction", "<?php\necho 1;\n\necho 2;\n?>"],
    ["a declaration", "<!DOCTYPE\n\nhtml>"],
    ["CDATA", "<![CDATA[\nданные\n\n```\n\nещё\n]]>"],
  ])("%s that spans blank lines stays one block, in a short and a long answer, stored or growing", (_, block) => {
    for (const before of ["Абзац.", "Абзац. " + "слово ".repeat(120)]) {
      const text = `${before}\n\n${block}\n\nПосле.\n\nКонец.`;
      expect(markdownBlocks(text).some((segment) => segment.includes(block))).toBe(true);
      expect(all(grow(text, 7, md)).some((segment) => segment.includes(block))).toBe(true);
      // Raw HTML is drawn as text, so white space beside it between blocks draws nothing either.
      const drawn = (element: Parameters<typeof html>[0]) => html(element).replace(/>\s+/g, ">").replace(/\s+</g, "<");
      const whole = drawn(parseMarkdown(text));
      expect(drawn(createElement(MarkdownBody, { text }))).toBe(whole);
      expect(drawn(createElement(GrowingReply, { text: replyText(text) }))).toBe(whole);
    }
  });

  test("an HTML block that ends on its first line, or at a blank line, lets the next block split off", () => {
    expect(all(md(emptySegmentCache(), "<!-- x -->\n\nтекст\n"))).toEqual(["<!-- x -->\n\n", "текст\n"]);
    expect(all(md(emptySegmentCache(), "<div>\nблок\n\nтекст\n"))).toEqual(["<div>\nблок\n\n", "текст\n"]);
    expect(all(md(emptySegmentCache(), "<!--\n\n-->\n\nтекст\n"))).toEqual(["<!--\n\n-->\n\n", "текст\n"]);
  });

  test("a block is split off once the first line of the next one is complete", () => {
    expect(all(md(emptySegmentCache(), "alpha\n\nbeta"))).toEqual(["alpha\n\nbeta"]);
    expect(all(md(md(emptySegmentCache(), "alpha\n\nbe"), "ta\n"))).toEqual(["alpha\n\n", "beta\n"]);
    expect(all(md(emptySegmentCache(), "    code\n\n    more\n"))).toEqual(["    code\n\n    more\n"]);
  });
});

describe("plain segments", () => {
  const text = Array.from({ length: 400 }, (_, i) => "строка номер " + i).join("\n");

  // A busy page draws seldom, and a draw then brings all the text since the last one.
  test.each([13, 1000, text.length])("cut after line feeds only, at most the given size, in pieces of %i", (pieceSize) => {
    const grown = grow(text, pieceSize, (c, piece) => appendPlain(c, piece, 256));
    expect(all(grown).join("")).toBe(text);
    expect(grown.sealed.length).toBeGreaterThan(10);
    for (const segment of grown.sealed) {
      expect(segment.endsWith("\n")).toBe(true);
      expect(segment.length).toBeLessThanOrEqual(256);
    }
    expect(grown.tail.length).toBeLessThanOrEqual(256);
  });

  test("a long line without a line feed stays whole up to a bound, and is cut there, a surrogate pair kept whole", () => {
    const longest = LONG_LINE_SIZES * 256;
    const short = appendPlain(emptySegmentCache(), "x".repeat(longest), 256);
    expect(short.sealed).toEqual([]);
    expect(short.tail).toHaveLength(longest);

    const line = "x".repeat(longest - 1) + "😀".repeat(longest);
    const grown = grow(line, 97, (c, piece) => appendPlain(c, piece, 256));
    expect(all(grown).join("")).toBe(line);
    expect(grown.sealed[0]).toBe("x".repeat(longest - 1));
    for (const segment of all(grown)) expect(segment.length).toBeLessThanOrEqual(longest);
    for (const segment of grown.sealed.slice(1)) expect(segment).toMatch(/^(?:😀)+$/u);
  });

  test.each([97, 100_000])("a long line between short ones is one segment, ended by its line feed, in pieces of %i", (pieceSize) => {
    const long = "y".repeat(3 * 256) + "\n";
    const lines = "a\n".repeat(300) + long + "b\n".repeat(300);
    const grown = grow(lines, pieceSize, (c, piece) => appendPlain(c, piece, 256));
    expect(all(grown).join("")).toBe(lines);
    expect(all(grown)).toContain(long);
    for (const segment of all(grown)) if (segment !== long) expect(segment.length).toBeLessThanOrEqual(256);
  });
});
