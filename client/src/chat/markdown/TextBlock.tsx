import { memo, startTransition, useEffect, useMemo, useState } from "react";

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

const Piece = memo(function Piece({ text }: { text: string }) {
  return <div>{text}</div>;
});

/**
 * A text drawn as it is written, line breaks and runs of blanks kept: a
 * block of agent Markdown too costly to draw as such, or a message that could
 * not be drawn. The engines lay out one long text node far slower than the
 * same text in many, and a growing text then lays out only its last piece
 * again; a long one comes in a slice a frame, so that the page goes on
 * answering while it is drawn.
 */
export function TextBlock({ text }: { text: string }) {
  const pieces = useMemo(() => textPieces(text), [text]);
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
