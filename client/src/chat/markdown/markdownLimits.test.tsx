import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { MarkdownBody } from "./Markdown";
import { GrowingReply, replyText } from "../growingReply";
import { BLOCK_BUDGET, drawnAsMarkdown, GrowingBounds, MAX_NESTING, PARAGRAPH_MARKS } from "./markdownLimits";

const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => "  ".repeat(i) + `- пункт ${i}`).join("\n");
const table = (rows: number, columns: number) =>
  [
    "|" + " h |".repeat(columns),
    "|" + "---|".repeat(columns),
    ...Array.from({ length: rows }, (_, r) => "|" + Array.from({ length: columns }, (_, c) => ` ${r * columns + c} |`).join("")),
  ].join("\n");
const flatList = (items: number, item = (i: number) => `- пункт ${i}`) => Array.from({ length: items }, (_, i) => item(i)).join("\n");
const count = (html: string, tag: string) => html.split(`<${tag}>`).length - 1;
// Stored, and growing as a reply does (the whole text in the open tail).
const drawings = (text: string) => [renderToStaticMarkup(<MarkdownBody text={text} />), renderToStaticMarkup(<GrowingReply text={replyText(text)} />)];
const textOf = (html: string) => html.replace(/<[^>]*>/g, "").replaceAll("&gt;", ">").replaceAll("&lt;", "<").replaceAll("&amp;", "&");

describe("a block past the bounds is drawn as its text", () => {
  test.each([
    ["a quote 20,000 deep", ">".repeat(20000) + " deep", "blockquote"],
    ["list items 5,000 deep on one line", "- ".repeat(5000) + "x", "li"],
    ["a list nested past the deepest drawn", nestedList(MAX_NESTING + 4), "li"],
    ["a table of more cells than a block may have", table(BLOCK_BUDGET.tableCells / 10 + 1, 10), "table"],
    ["emphasis delimiters past the budget", "*a".repeat(BLOCK_BUDGET.delimiterRuns + 1), "em"],
    ["a list of more items than a block may have", flatList(BLOCK_BUDGET.listItems + 1), "li"],
    ["emphasis delimiters past what a paragraph may have", "*a".repeat(PARAGRAPH_MARKS + 1), "em"],
    ["links past what a paragraph may have", "[a](b) ".repeat(PARAGRAPH_MARKS / 2 + 1), "a"],
    ["code spans past what a paragraph may have, on lines it continues on", ("`a` ".repeat(PARAGRAPH_MARKS / 8) + "\n").repeat(5), "code"],
    ["numbers that do not start a list within a paragraph", "*a*".repeat(PARAGRAPH_MARKS / 4) + "\n" + flatList(4, (i) => `${i + 2}. ` + "*a*".repeat(PARAGRAPH_MARKS / 4)), "em"],
  ])("%s", (_, text, tag) => {
    for (const html of drawings(text)) {
      expect(count(html, tag)).toBe(0);
      expect(textOf(html)).toContain(text.split("\n").at(-1)!.slice(-40));
    }
  });

  test("drawn flat: no line keeps more indentation than the deepest nesting drawn takes", () => {
    const html = renderToStaticMarkup(<MarkdownBody text={nestedList(200)} />);
    const indents = textOf(html).split("\n").map((line) => /^ */.exec(line)![0].length);
    expect(Math.max(...indents)).toBe(2 * MAX_NESTING);
    expect(html).toContain("- пункт 199");
  });
});

describe("a block within the bounds is Markdown", () => {
  test.each([
    ["a list nested as deep as drawn", nestedList(MAX_NESTING), "li", MAX_NESTING],
    ["a table of 50 rows", table(50, 6), "td", 300],
    ["emphasis", "*a* ".repeat(100), "em", 100],
    ["a list of 300 items", flatList(300), "li", 300],
    ["a numbered list of 300 items, each in bold", flatList(300, (i) => `${i + 1}. **пункт** ${i}`), "strong", 300],
    ["a table of 50 rows, each cell in italics", table(50, 6).replace(/ (\d+) \|/g, " *$1* |"), "em", 300],
    ["paragraphs of emphasis, each within what one may have", ("*a* ".repeat(PARAGRAPH_MARKS / 2) + "\n\n").repeat(3), "em", (3 * PARAGRAPH_MARKS) / 2],
    ["headings of emphasis, one to a line", ("## " + "*a* ".repeat(PARAGRAPH_MARKS / 4) + "\n").repeat(4), "em", PARAGRAPH_MARKS],
  ])("%s", (_, text, tag, n) => {
    for (const html of drawings(text)) expect(count(html, tag)).toBe(n);
  });

  test("fenced code counts as text, in a list item too", () => {
    const code = Array.from({ length: 1000 }, (_, i) => " ".repeat(60) + `| * _ ~ ${i} |`).join("\n");
    const text = `- пункт\n\n  \`\`\`\n${code}\n  \`\`\`\n- ещё *пункт*`;
    for (const html of drawings(text)) expect([count(html, "pre"), count(html, "em")]).toEqual([1, 1]);
  });
});

test("a stored answer is bounded block by block: its other blocks stay Markdown", () => {
  const text = `# Заголовок\n\nАбзац с **жирным**. ${"Слово ".repeat(100)}\n\n${">".repeat(20000)} deep\n\nКонец *ответа*.\n\nПоследняя строка.`;
  const html = renderToStaticMarkup(<MarkdownBody text={text} />);
  expect([count(html, "h1"), count(html, "strong"), count(html, "em"), count(html, "blockquote")]).toEqual([1, 1, 1, 0]);
  expect(textOf(html)).toContain(">>>> deep");
});

test("the open last block of a growing reply, long past a screen of text, is drawn as its text until it ends", () => {
  const paragraph = "слово ".repeat(3000) + "*конец*";
  const [stored, growing] = drawings(paragraph);
  expect([count(stored, "em"), count(growing, "em")]).toEqual([1, 0]);
  expect(textOf(growing)).toContain("*конец*");
  // Once another block follows, it is Markdown again.
  const [, sealed] = drawings(paragraph + "\n\n" + "Дальше ".repeat(100) + "\n");
  expect(count(sealed, "em")).toBe(1);
});

test.each([
  ["a list that nests past the deepest drawn", nestedList(MAX_NESTING + 3), 7],
  ["a table that grows past the cells a block may have", table(BLOCK_BUDGET.tableCells / 10 + 5, 10), 301],
  ["a paragraph that grows past the marks it may have", ("*a* слово ".repeat(20) + "\n").repeat(PARAGRAPH_MARKS / 30), 13],
  ["fenced code, then emphasis", "```\n" + "* _ ~ `\n".repeat(200) + "```\n" + "*a".repeat(PARAGRAPH_MARKS + 10), 11],
  ["a long paragraph with no line break", "слово ".repeat(3000), 997],
])("%s: looked at as it grows, the block is drawn as Markdown exactly while the whole text of it would be", (_, text, step) => {
  const growing = new GrowingBounds(8_192);
  const seen = new Set<boolean>();
  for (let cut = 0; cut <= text.length + step; cut += step) {
    const shown = text.slice(0, cut);
    seen.add(drawnAsMarkdown(shown, 8_192));
    expect(growing.drawnAsMarkdown(shown)).toBe(drawnAsMarkdown(shown, 8_192));
  }
  expect(seen).toEqual(new Set([true, false]));
  // Another text, not grown from the last one, is looked at anew.
  expect(growing.drawnAsMarkdown("*другой* текст")).toBe(true);
});
