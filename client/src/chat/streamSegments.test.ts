import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { MarkdownText, StreamingMarkdown } from "./Markdown";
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

// White space between block elements draws nothing, so it is left out of the comparison.
const html = (element: Parameters<typeof renderToStaticMarkup>[0]) => renderToStaticMarkup(element).replace(/>\s+</g, "><");

describe("markdown segments", () => {
  test.each([1, 3, 7, 50, 10_000])("grown %i code units at a time, they are the same as split at once", (step) => {
    const grown = grow(ANSWER, step, markdownSegments);
    const once = markdownSegments(emptySegmentCache(), ANSWER);
    expect([...grown.sealed, tailOf(grown)]).toEqual([...once.sealed, tailOf(once)]);
    expect(grown.sealed.join("") + tailOf(grown)).toBe(ANSWER);
  });

  test("a fenced block with blank lines inside, list items and indented code stay whole", () => {
    const { sealed } = markdownSegments(emptySegmentCache(), ANSWER);
    expect(sealed.some((s) => s.includes("const a = 1;") && s.includes("function f() {}"))).toBe(true);
    expect(sealed.some((s) => s.includes("1. шаг один") && s.includes("второй абзац шага") && s.includes("- пункт два"))).toBe(true);
    expect(sealed.some((s) => s.includes("indented code") && s.includes("more code"))).toBe(true);
    expect(sealed.some((s) => s.includes("``` not a close\n\n~~~~"))).toBe(true);
  });

  test("the answer cut at any line, or two units into it, draws exactly like the whole cut drawn at once", () => {
    const cuts = [...ANSWER.matchAll(/\n/g)].flatMap((match) => [match.index, match.index + 1, match.index + 3]);
    for (const end of cuts) {
      const prefix = ANSWER.slice(0, end);
      expect(html(createElement(StreamingMarkdown, { text: prefix }))).toBe(html(createElement(MarkdownText, { text: prefix })));
    }
  });

  test("a replaced reply (a done event with its own text) is split afresh", () => {
    const first = markdownSegments(emptySegmentCache(), "alpha\n\nbeta\n\ngam");
    const replaced = markdownSegments(first, "other\n\ntext\n");
    expect([...replaced.sealed, tailOf(replaced)]).toEqual(["other\n\n", "text\n"]);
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
