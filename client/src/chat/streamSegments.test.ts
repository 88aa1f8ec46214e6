import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { MarkdownText, parseMarkdown, StreamingMarkdown } from "./Markdown";
import { emptySegmentCache, markdownSegments, plainSegments, tailOf, type SegmentCache } from "./streamSegments";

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

function grow(text: string, step: number, split: (c: SegmentCache, t: string) => SegmentCache): SegmentCache {
  let cache = emptySegmentCache();
  for (let end = step; end < text.length + step; end += step) cache = split(cache, text.slice(0, end));
  return cache;
}

// White space between block elements draws nothing, and neither do the plain
// wrapper blocks that group segments (Markdown output has no div of its own).
const html = (element: Parameters<typeof renderToStaticMarkup>[0]) =>
  renderToStaticMarkup(element).replace(/<\/?div>/g, "").replace(/>\s+</g, "><");

// Segments as small as the rules allow, so that the short answer above is split wherever it can be.
const md = (cache: SegmentCache, text: string) => markdownSegments(cache, text, 1);

describe("markdown segments", () => {
  test.each([1, 3, 7, 50, 10_000])("grown %i code units at a time, they are the same as split at once", (step) => {
    const grown = grow(ANSWER, step, md);
    const once = md(emptySegmentCache(), ANSWER);
    expect([...grown.sealed, tailOf(grown)]).toEqual([...once.sealed, tailOf(once)]);
    expect(grown.sealed.join("") + tailOf(grown)).toBe(ANSWER);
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
    const { sealed } = markdownSegments(emptySegmentCache(), long, 1024);
    expect(sealed.length).toBeGreaterThan(3);
    for (const segment of sealed) expect(segment.length).toBeGreaterThanOrEqual(1024);
  });

  test("the answer cut at any line, or two units into it, draws exactly like the whole cut drawn at once", () => {
    const cuts = [...ANSWER.matchAll(/\n/g)].flatMap((match) => [match.index, match.index + 1, match.index + 3]);
    for (const end of cuts) {
      const prefix = ANSWER.slice(0, end);
      const whole = html(parseMarkdown(prefix));
      expect(html(createElement(StreamingMarkdown, { text: prefix }))).toBe(whole);
      expect(html(createElement(MarkdownText, { text: prefix }))).toBe(whole);
    }
  });

  test("a long answer, in many groups of segments, draws like the whole answer", () => {
    const long = Array.from({ length: 130 }, (_, i) => ANSWER.replace("Разбор проекта", "Часть " + i)).join("\n");
    expect(markdownSegments(emptySegmentCache(), long).sealed.length).toBeGreaterThan(32);
    const whole = html(parseMarkdown(long));
    expect(html(createElement(StreamingMarkdown, { text: long }))).toBe(whole);
    expect(html(createElement(MarkdownText, { text: long }))).toBe(whole);
  }, 30_000);

  test("a stored message with link references or footnotes is parsed whole, so they resolve", () => {
    const text = "См. [документацию][docs] и сноску[^1].\n\nДалее.\n\n[docs]: https://example.com/docs\n[^1]: Пояснение.\n";
    const drawn = html(createElement(MarkdownText, { text }));
    expect(drawn).toBe(html(parseMarkdown(text)));
    expect(drawn).toContain('href="https://example.com/docs"');
  });

  test("a replaced reply (a done event with its own text) is split afresh", () => {
    const first = md(emptySegmentCache(), "alpha\n\nbeta\n\ngam");
    const replaced = md(first, "other\n\ntext\n");
    expect([...replaced.sealed, tailOf(replaced)]).toEqual(["other\n\n", "text\n"]);
    expect(replaced.epoch).toBe(first.epoch + 1);
    expect(md(replaced, "other\n\ntext\n\nmore").epoch).toBe(replaced.epoch);
  });
});

describe("plain segments", () => {
  const text = Array.from({ length: 400 }, (_, i) => "строка номер " + i).join("\n");

  test("cut after line feeds only, and the same grown or at once", () => {
    const grown = grow(text, 13, (c, t) => plainSegments(c, t, 256));
    const once = plainSegments(emptySegmentCache(), text, 256);
    expect([...grown.sealed, tailOf(grown)].join("")).toBe(text);
    expect(grown.sealed.length).toBeGreaterThan(10);
    for (const segment of grown.sealed) expect(segment.endsWith("\n")).toBe(true);
    expect(tailOf(grown).length).toBeLessThanOrEqual(256 + 13);
    expect(once.sealed.join("") + tailOf(once)).toBe(text);
  });

  test("a long line without a line feed stays in the tail", () => {
    const cache = plainSegments(emptySegmentCache(), "x".repeat(5000), 256);
    expect(cache.sealed).toEqual([]);
    expect(tailOf(cache)).toHaveLength(5000);
  });
});
