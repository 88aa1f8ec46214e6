import { expect, test } from "vitest";
import { textPieces } from "./TextBlock";

test.each([
  ["short lines", "строка\n".repeat(50)],
  ["one long line", "x".repeat(95)],
  ["a long line among short ones", "a\nb\n" + "y".repeat(40) + "\nc"],
  ["line breaks only", "\n".repeat(30)],
  ["nothing", ""],
])("%s: whole lines in pieces of at most the size, a longer line in several, and full pieces stay as the text grows", (_, text) => {
  const pieces = textPieces(text, 16);
  expect(pieces.join("")).toBe(text);
  for (const piece of pieces) expect(piece.length).toBeLessThanOrEqual(16);
  for (const piece of pieces.slice(0, -1)) expect(piece.endsWith("\n") || piece.length === 16).toBe(true);
  for (let cut = 0; cut <= text.length; cut++) {
    const grown = textPieces(text.slice(0, cut), 16);
    expect(pieces.slice(0, grown.length - 1)).toEqual(grown.slice(0, -1));
  }
});
