import { describe, expect, test } from "vitest";
import { ReplyRun, replyTextOf, type ReplyText } from "../reply/replyRun";
import { ReplyBlocks } from "./replyBlocks";
import { appendMarkdown, emptySegmentCache } from "./streamSegments";

// Blocks of about the segment size, with fenced code holding blank lines and a list with blank lines between its items.
const TEXT = Array.from({ length: 14 }, (_, i) =>
  i % 4 === 3
    ? "```\nкод " + i + "\n\n\nещё код\n```\n"
    : i % 4 === 2
      ? "- пункт\n\n- пункт два " + "слово ".repeat(40) + "\n"
      : `Абзац ${i} ` + "слово ".repeat(90) + "\n",
).join("\n");

/** The split of a whole text at once. */
function splitOfText(text: string) {
  const { sealed, tail } = appendMarkdown(emptySegmentCache(), text);
  return { blocks: sealed, tail };
}

function drawn(blocks: ReplyBlocks, text: ReplyText) {
  const split = blocks.at(text);
  return { blocks: split.blocks.slice(0, split.count), tail: split.tail };
}

/** Pieces of uneven sizes, as a stream brings them. */
const piecesOf = (text: string) => {
  const pieces = [];
  for (let at = 0, n = 0; at < text.length; n++) {
    pieces.push(text.slice(at, at + 1 + ((n * 131) % 200)));
    at += pieces[pieces.length - 1].length;
  }
  return pieces;
};

const frame = (pieces: readonly string[], count: number): ReplyText => ({ epoch: 0, pieces, count, length: pieces.slice(0, count).join("").length });

describe("split with each frame's text", () => {
  const pieces = piecesOf(TEXT);
  // A deferred draw that was given up may have split further than the draw after it shows.
  test.each([
    { name: "growing", counts: [3, 10, 25, pieces.length] },
    { name: "after a draw given up", counts: [10, 25, 10, 40, 25, pieces.length] },
    { name: "the same text again", counts: [12, 12, 0, 12] },
  ])("$name, each draw splits exactly its own text", ({ counts }) => {
    const blocks = new ReplyBlocks();
    for (const count of counts) expect(drawn(blocks, frame(pieces, count))).toEqual(splitOfText(pieces.slice(0, count).join("")));
  });

  test("the split of another text's pieces is not taken for this one's", () => {
    const blocks = new ReplyBlocks();
    const other = [...pieces];
    other[0] = "# Другой заголовок\n\n";
    blocks.at(frame(other, 20));
    expect(drawn(blocks, frame(pieces, 30))).toEqual(splitOfText(pieces.slice(0, 30).join("")));
  });
});

/** Frames that come when the test says: the run asks for one at a time. */
function manualFrames() {
  let next: (() => void) | null = null;
  const schedule = (callback: () => void) => {
    next = callback;
    return () => (next = null);
  };
  const flush = () => {
    const callback = next;
    next = null;
    callback?.();
  };
  return { schedule, flush };
}

describe("split as the run's text arrives", () => {
  test("each frame, behind the text or not, has the split of its own text, and each block is told once as it is sealed", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    const start = TEXT.slice(0, 1500);
    run.append(start);
    frames.flush();
    const blocks = new ReplyBlocks();
    const told: string[] = [];
    blocks.watch(run, (block) => told.push(block));
    piecesOf(TEXT.slice(start.length)).forEach((piece, n) => {
      run.append(piece);
      const text = run.getSnapshot().text;
      expect(drawn(blocks, text)).toEqual(splitOfText(replyTextOf(text)));
      if (n % 3 === 0) frames.flush();
    });
    frames.flush();
    expect(drawn(blocks, run.getSnapshot().text)).toEqual(splitOfText(TEXT));
    // The text there was before the watch only sets where the next block starts.
    const sealed = splitOfText(TEXT).blocks;
    const before = splitOfText(start).blocks.length;
    expect(told).toEqual(sealed.slice(before));
  });

  test("a replaced text is split anew, and a frame of the text it replaced still has that text's split", () => {
    const frames = manualFrames();
    const run = new ReplyRun("c", { schedule: frames.schedule });
    const blocks = new ReplyBlocks();
    const told: string[] = [];
    blocks.watch(run, (block) => told.push(block));
    run.append(TEXT.slice(0, 3000));
    frames.flush();
    const old = run.getSnapshot().text;
    const other = "# Другой ответ\n\n" + TEXT.slice(1000);
    run.replace(other);
    expect(drawn(blocks, old)).toEqual(splitOfText(TEXT.slice(0, 3000)));
    frames.flush();
    expect(drawn(blocks, run.getSnapshot().text)).toEqual(splitOfText(other));
    expect(told.slice(-splitOfText(other).blocks.length)).toEqual(splitOfText(other).blocks);
  });
});
