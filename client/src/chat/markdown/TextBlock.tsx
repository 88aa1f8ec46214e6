import { memo, startTransition, useEffect, useState } from "react";
import { GrowingBounds, GrowingFlat } from "./markdownLimits";

const textStyle = { whiteSpace: "pre-wrap" } as const;

/** Code units of one piece of a drawn text. */
export const PIECE = 2048;
/** Code units of a long text put on the page in one frame. */
export const SLICE = 16 * PIECE;

/**
 * The text in pieces of whole lines, at most `size` code units each (a longer
 * line in several). A piece that is full stays as it is when the text grows.
 */
export function textPieces(text: string, size = PIECE): string[] {
  const pieces = [];
  let at = 0;
  while (text.length - at > size) {
    const cut = text.lastIndexOf("\n", at + size - 1);
    const end = cut >= at ? cut + 1 : at + size;
    pieces.push(text.slice(at, end));
    at = end;
  }
  pieces.push(text.slice(at));
  return pieces;
}

/**
 * The pieces of a text that grows as a reply's open block does: while each
 * text starts with the one before, only its last piece on is cut again, so a
 * draw costs what was added, not the whole text.
 */
export class GrowingPieces {
  private text = "";
  private pieces: string[] = [""];

  constructor(private readonly size = PIECE) {}

  of(text: string): readonly string[] {
    if (text === this.text) return this.pieces;
    const grows = text.length > this.text.length && text.startsWith(this.text);
    const kept = grows ? this.pieces.slice(0, -1) : [];
    const from = grows ? this.text.length - this.pieces[this.pieces.length - 1].length : 0;
    for (const piece of textPieces(from === 0 ? text : text.slice(from), this.size)) kept.push(piece);
    this.text = text;
    this.pieces = kept;
    return kept;
  }
}

/** Whether a block is past the bounds of Markdown, and its flat text in pieces of `size`, for the parts of an answer. */
export interface BlockAsText {
  past(block: string): boolean;
  pieces(block: string, size: number): readonly string[];
}

/** The same for a block that grows, each look taking on from the one before, in pieces of `size`. */
export function growingText(size: number): BlockAsText {
  const bounds = new GrowingBounds();
  const flat = new GrowingFlat();
  const cut = new GrowingPieces(size);
  return { past: (block) => !bounds.drawnAsMarkdown(block), pieces: (block) => cut.of(flat.of(block)) };
}

const Piece = memo(function Piece({ text }: { text: string }) {
  return <div>{text}</div>;
});

/**
 * A text drawn as it is written, line breaks and runs of blanks kept: a
 * block of agent Markdown too costly to draw as such (`flat`: with its
 * indentation bounded), or a message that could not be drawn. The engines lay
 * out one long text node far slower than the same text in many, and a growing
 * text then lays out only its last piece again; a long one comes in a slice a
 * frame, so that the page goes on answering while it is drawn.
 */
export function TextBlock({ text, flat = false }: { text: string; flat?: boolean }) {
  const [cut] = useState(() => ({ pieces: new GrowingPieces(), flat: new GrowingFlat() }));
  const pieces = cut.pieces.of(flat ? cut.flat.of(text) : text);
  const [shown, setShown] = useState(SLICE / PIECE);
  const behind = shown < pieces.length;
  useEffect(() => {
    if (!behind) return;
    const frame = requestAnimationFrame(() => startTransition(() => setShown((count) => count + SLICE / PIECE)));
    return () => cancelAnimationFrame(frame);
  });
  return (
    <div style={textStyle}>
      {(behind ? pieces.slice(0, shown) : pieces).map((piece, i) => (
        <Piece key={i} text={piece} />
      ))}
    </div>
  );
}
