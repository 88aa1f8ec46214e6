// The blocks of the reply being written, split once as its text arrives:
// the parse-ahead asks the worker for each block as it is sealed, before a
// frame shows it, and the reply's parts are gathered from the same blocks at
// each frame, whose text may be behind what has arrived.

import { replyTextOf, type ReplyRun, type ReplyText } from "../reply/replyRun";
import { appendMarkdown, emptySegmentCache, type SegmentCache } from "./streamSegments";

/** A reply text split into blocks: the first `count` of `blocks` are sealed, and `tail` is the open one. */
export interface ReplySplit {
  blocks: readonly string[];
  count: number;
  tail: string;
}

function splitOf(text: string): ReplySplit {
  const { sealed, tail } = appendMarkdown(emptySegmentCache(), text);
  return { blocks: sealed, count: sealed.length, tail };
}

export class ReplyBlocks {
  private segments: SegmentCache = emptySegmentCache();
  private blocks: string[] = [];
  /** Where each sealed block starts in the text, and how much of the text sealed it (its next line's end). */
  private starts: number[] = [];
  private sealedBy: number[] = [];
  private tailStart = 0;
  private length = 0;
  /** The run whose text arrives here; without one, each frame's text feeds the split. */
  private watching = false;
  private fed: { pieces: readonly string[]; count: number } | null = null;

  /** Splits the run's text as it arrives, telling each block once sealed; ended by the function returned. */
  watch(run: ReplyRun, sealed: (block: string) => void): () => void {
    this.reset();
    this.watching = true;
    // Shown again halfway: the text so far only sets where the next block starts.
    this.add(run.text);
    const stop = run.watchText((piece, fresh) => {
      if (fresh) this.reset();
      const before = this.blocks.length;
      this.add(piece);
      for (let i = before; i < this.blocks.length; i++) sealed(this.blocks[i]);
    });
    return () => {
      stop();
      this.watching = false;
      this.fed = null;
    };
  }

  /** The split of a frame's text: the blocks sealed by its end, and the open one then. */
  at(text: ReplyText): ReplySplit {
    if (!this.watching) this.feed(text);
    // A frame of another text than the one that arrived (one drawn before its replacement came on screen).
    else if (!this.holds(text)) return splitOf(replyTextOf(text));
    let count = this.blocks.length;
    while (count > 0 && this.sealedBy[count - 1] > text.length) count -= 1;
    return { blocks: this.blocks, count, tail: this.slice(count < this.blocks.length ? this.starts[count] : this.tailStart, text.length) };
  }

  private reset(): void {
    this.segments = emptySegmentCache();
    this.blocks = [];
    this.starts = [];
    this.sealedBy = [];
    this.tailStart = 0;
    this.length = 0;
    this.fed = null;
  }

  /** Adds text line by line, so that each block sealed is known by how much of the text sealed it. */
  private add(piece: string): void {
    for (let at = 0; at < piece.length; ) {
      const end = piece.indexOf("\n", at);
      const next = end < 0 ? piece.length : end + 1;
      this.segments = appendMarkdown(this.segments, at === 0 && next === piece.length ? piece : piece.slice(at, next));
      this.length += next - at;
      at = next;
      if (this.segments.sealed.length === 0) continue;
      for (const block of this.segments.sealed) {
        this.blocks.push(block);
        this.starts.push(this.tailStart);
        this.sealedBy.push(this.length);
        this.tailStart += block.length;
      }
      this.segments = { ...this.segments, sealed: [] };
    }
  }

  private feed(text: ReplyText): void {
    if (this.fed?.pieces !== text.pieces) this.reset();
    const from = this.fed?.count ?? 0;
    for (let i = from; i < text.count; i++) this.add(text.pieces[i]);
    if (text.count > from) this.fed = { pieces: text.pieces, count: text.count };
    else this.fed ??= { pieces: text.pieces, count: 0 };
  }

  /** Whether the frame's text is a start of the text that arrived: its last piece is there, where it ends. */
  private holds(text: ReplyText): boolean {
    if (text.length > this.length) return false;
    if (text.count === 0) return true;
    const last = text.pieces[text.count - 1];
    return this.slice(text.length - last.length, text.length) === last;
  }

  /** The text from `from` to `to`, read from the blocks and the open one. */
  private slice(from: number, to: number): string {
    // The first block that ends past `from`: most often the open one, or one of the last.
    let i = this.blocks.length;
    while (i > 0 && this.starts[i - 1] + this.blocks[i - 1].length > from) i -= 1;
    const start = i < this.blocks.length ? this.starts[i] : this.tailStart;
    let text = "";
    let end = start;
    for (; i < this.blocks.length && end < to; i++) {
      text += this.blocks[i];
      end += this.blocks[i].length;
    }
    if (end < to) {
      text += this.segments.tail;
      end += this.segments.tail.length;
    }
    return start === from && end === to ? text : text.slice(from - start, to - start);
  }
}
