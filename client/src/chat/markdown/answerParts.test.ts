import { expect, test } from "vitest";
import type { ReplyText } from "../reply/replyRun";
import { answerParts, partText, ReplyParts, storedBlocks } from "./answerParts";
import { drawnAsMarkdown } from "./markdownLimits";

const paragraphs = (count: number) => Array.from({ length: count }, (_, i) => `Абзац ${i} с **выделением**.`).join("\n\n");
const log = (lines: number) => Array.from({ length: lines }, (_, i) => `строка ${i} журнала`).join("\n");
const list = (items: number) => Array.from({ length: items }, (_, i) => `- пункт ${i}`).join("\n");

const answers: [string, string][] = [
  ["a short answer", paragraphs(3)],
  ["Markdown blocks", paragraphs(400)],
  // Past the code units a block may take as Markdown.
  ["a log with no blank line", log(8000)],
  ["a list too long to draw as Markdown, between paragraphs", paragraphs(50) + "\n\n" + list(3000) + "\n\n" + paragraphs(50)],
];

test.each([...answers, ["a link definition that reaches across blocks", "[a]: https://example.com\n\n" + log(8000)]])(
  "%s: the parts hold the answer as written, in order, each within its size",
  (_, text) => {
    const size = 1000;
    const parts = answerParts(text, size);
    expect(parts.map(partText).join("")).toBe(text);
    for (const part of parts) {
      if ("flat" in part) expect(part.flat.length).toBeLessThanOrEqual(size);
      // Blocks are whole: each is one that the answer is split into, and only the last one takes a part past its size.
      else expect(part.blocks.slice(0, -1).reduce((sum, block) => sum + block.length, 0)).toBeLessThan(size);
    }
    if (text.length <= size) expect(parts).toEqual([{ blocks: storedBlocks(text) }]);
    else expect(parts.length).toBeGreaterThan(1);
  },
);

test("a long block drawn as text is cut at line ends, and a long block drawn as Markdown stays whole", () => {
  const tooLong = list(3000);
  const parts = answerParts(paragraphs(2) + "\n\n" + tooLong, 1000);
  const flat = parts.filter((part) => "flat" in part);
  expect(drawnAsMarkdown(tooLong)).toBe(false);
  expect(flat.length).toBeGreaterThan(1);
  for (const part of flat.slice(0, -1)) expect(part.flat.endsWith("\n")).toBe(true);

  const table = ["| a | b |", "|---|---|", ...Array.from({ length: 100 }, (_, i) => `| ${i} | ${i * 2} |`)].join("\n");
  expect(drawnAsMarkdown(table)).toBe(true);
  expect(answerParts(paragraphs(200) + "\n\n" + table, 500).some((part) => "blocks" in part && part.blocks.some((block) => block.endsWith(table)))).toBe(true);
});

// The stored answer takes over the reply's rows by their place: any other split would draw it anew.
test.each(answers)("%s: a reply split as it grows has, at each frame, the parts of its text stored as it is then", (_, text) => {
  const size = 1000;
  const split = new ReplyParts(size);
  // One array that only grows, as a reply's pieces do, in pieces of uneven sizes.
  const pieces: string[] = [];
  const frame = (count: number): ReplyText => ({ epoch: 0, pieces, count, length: pieces.slice(0, count).join("").length });
  let firstClosed: unknown = null;
  for (let at = 0, n = 0; at < text.length; n++) {
    const piece = text.slice(at, at + 1 + ((n * 379) % 2900));
    pieces.push(piece);
    at += piece.length;
    const shown = text.slice(0, at);
    expect(split.of(frame(pieces.length))).toEqual(answerParts(shown, size));
    // A draw given up halfway, then an earlier one.
    if (n % 7 === 3) expect(split.of(frame(pieces.length - 2))).toEqual(answerParts(pieces.slice(0, -2).join(""), size));
    // A part of finished blocks is the same object for as long as the reply grows.
    const parts = split.of(frame(pieces.length));
    if (firstClosed === null && parts.length > 2 && "blocks" in parts[0]) firstClosed = parts[0];
    if (firstClosed !== null) expect(parts[0]).toBe(firstClosed);
  }
});

test("a reply with no text yet has no parts", () => {
  expect(new ReplyParts().of({ epoch: 0, pieces: [], count: 0, length: 0 })).toEqual([]);
});
