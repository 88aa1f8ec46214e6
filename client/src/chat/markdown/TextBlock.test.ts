import { expect, test } from "vitest";
import { flatText, GrowingFlat, MAX_NESTING } from "./markdownLimits";
import { GrowingPieces, textPieces } from "./TextBlock";

const cases = [
  ["short lines", "строка\n".repeat(50)],
  ["one long line", "x".repeat(95)],
  ["a long line among short ones", "a\nb\n" + "y".repeat(40) + "\nc"],
  ["line breaks only", "\n".repeat(30)],
  ["nothing", ""],
] as const;

test.each(cases)("%s: whole lines in pieces of at most the size, a longer line in several, and full pieces stay as the text grows", (_, text) => {
  const pieces = textPieces(text, 16);
  expect(pieces.join("")).toBe(text);
  for (const piece of pieces) expect(piece.length).toBeLessThanOrEqual(16);
  for (const piece of pieces.slice(0, -1)) expect(piece.endsWith("\n") || piece.length === 16).toBe(true);
  for (let cut = 0; cut <= text.length; cut++) {
    const grown = textPieces(text.slice(0, cut), 16);
    expect(pieces.slice(0, grown.length - 1)).toEqual(grown.slice(0, -1));
  }
});

test.each(cases)("%s: cut as it grows, in steps of any size, the pieces are those of the whole text cut at once", (_, text) => {
  for (const step of [1, 3, 17]) {
    const growing = new GrowingPieces(16);
    for (let cut = 0; cut <= text.length; cut += step) expect(growing.of(text.slice(0, cut))).toEqual(textPieces(text.slice(0, cut), 16));
    // Another text, not grown from the last one, is cut anew.
    expect(growing.of("другой\n" + text)).toEqual(textPieces("другой\n" + text, 16));
  }
});

const deep = " ".repeat(2 * MAX_NESTING + 9);
test.each([
  ["indented past the deepest nesting, on some lines", `- a\n${deep}- b ${deep}c\n\t${deep}\n${deep}${deep}- d\n  - e\n${deep}`],
  ["indented within it, and then past it", "- a\n  - b\n    - c\n" + "слово ".repeat(20) + "\n" + deep + "- d\n"],
])("the flat text of a growing block, %s, in steps of any size, is that of the whole text", (_, text) => {
  for (const step of [1, 2, 7, 40]) {
    const growing = new GrowingFlat();
    for (let cut = 0; cut <= text.length; cut += step) expect(growing.of(text.slice(0, cut))).toBe(flatText(text.slice(0, cut)));
    expect(growing.of(text.slice(3))).toBe(flatText(text.slice(3)));
  }
});
