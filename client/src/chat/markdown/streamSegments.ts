// A growing reply is drawn as a list of segments: finished segments never
// change, so only the last one is laid out (and, for Markdown, parsed) again
// as tokens arrive. Splitting is incremental: each appended piece is scanned
// once, and only the open tail segment is ever handled as one string, so the
// work per piece does not grow with the length of the answer.

export interface SegmentCache {
  /** Finished segments; together with the tail they make up the text. */
  sealed: string[];
  /** The open last segment. */
  tail: string;
  /** The end of the tail after its last line break: the line not yet looked at. */
  line: string;
  /** The open code fence ("```" or "~~~" run) before `line`, if any. */
  fence: string | null;
  /** What ends the HTML block open before `line`, if one that runs past blank lines is. */
  html: RegExp | null;
  /** Whether the last complete line looked at was blank. */
  afterBlank: boolean;
}

export function emptySegmentCache(): SegmentCache {
  return { sealed: [], tail: "", line: "", fence: null, html: null, afterBlank: false };
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;

// HTML blocks that blank lines do not end, by the line that starts them, with
// what ends them (on that line or a later one). The other kinds of HTML block
// end at a blank line, as segments do.
const HTML_BLOCKS: readonly (readonly [RegExp, RegExp])[] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/** What ends the HTML block the line starts, when it starts one that it does not also end. */
function opensHtml(line: string): RegExp | null {
  for (const [start, end] of HTML_BLOCKS) if (start.test(line)) return end.test(line) ? null : end;
  return null;
}

function closesFence(line: string, fence: string): boolean {
  const match = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(line);
  return match !== null && match[1][0] === fence[0] && match[1].length >= fence.length;
}

/**
 * Markdown segments of at least `size` code units (each parser run has a
 * fixed cost, so a long answer should not take thousands). A new segment
 * starts at a line that follows a blank line, is not indented (so it cannot
 * continue a list item or indented code), does not start a list item (a list
 * with blank lines between its items stays one list) and lies outside a
 * fenced code block. Each segment then parses as it would inside the whole
 * text; only link references and footnotes defined in another segment stay
 * unresolved until the reply is stored. An HTML block that runs past blank
 * lines (raw text, a comment, a processing instruction, a declaration, CDATA)
 * stays in one segment, as does a fenced code block.
 */
export function appendMarkdown(previous: SegmentCache, piece: string, size = 512): SegmentCache {
  let tail = previous.tail + piece;
  let { fence, html, afterBlank } = previous;
  let sealed = previous.sealed;
  // Only the piece is searched for a line break: the tail before it has none
  // past its last whole line, and reading the whole tail would copy it anew
  // on every piece, which made a long block cost its length squared.
  if (!piece.includes("\n")) return { ...previous, tail, line: previous.line + piece };
  const rest = previous.line + piece;
  let scanFrom = tail.length - rest.length;
  let lineStart = 0;
  for (;;) {
    const end = rest.indexOf("\n", lineStart);
    if (end < 0) break;
    const line = rest.slice(lineStart, end);
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
      afterBlank = false;
    } else if (html !== null) {
      if (html.test(line)) html = null;
      afterBlank = false;
    } else if (line.trim() === "") {
      afterBlank = true;
    } else {
      const first = line[0];
      if (afterBlank && first !== " " && first !== "\t" && !LIST_ITEM.test(line) && scanFrom >= size) {
        if (sealed === previous.sealed) sealed = sealed.slice();
        sealed.push(tail.slice(0, scanFrom));
        tail = tail.slice(scanFrom);
        scanFrom = 0;
      }
      const opening = FENCE.exec(line);
      if (opening !== null) fence = opening[1];
      else html = opensHtml(line);
      afterBlank = false;
    }
    scanFrom += line.length + 1;
    lineStart = end + 1;
  }
  return { sealed, tail, line: rest.slice(lineStart), fence, html, afterBlank };
}

/**
 * Plain-text segments of whole lines, at most `size` code units each, however
 * much text a piece brings: a frame on a busy page may bring hundreds of K,
 * and one segment that long took the engine most of a second to lay out.
 */
export function appendPlain(previous: SegmentCache, piece: string, size = 2048): SegmentCache {
  const tail = previous.tail + piece;
  if (tail.length <= size) return { ...previous, tail };
  const longest = LONG_LINE_SIZES * size;
  // A tail left past the size is one line with no line feed: it is not read again.
  const known = previous.tail.length > size ? previous.tail.length : 0;
  const sealed = [...previous.sealed];
  let at = 0;
  while (tail.length - at > size) {
    let end = -1;
    if (known <= at) {
      const cut = tail.slice(at, at + size).lastIndexOf("\n");
      if (cut >= 0) end = at + cut + 1;
    }
    if (end < 0) {
      // A line longer than the size stays whole up to a bound, and is cut there,
      // though the cut then shows as a line end: drawn whole it was laid out
      // again on every draw, which took seconds a frame for a line of a few
      // hundred K (a minified file).
      const from = Math.max(at + size, known);
      const cut = tail.slice(from, at + longest).indexOf("\n");
      if (cut >= 0) end = from + cut + 1;
      else if (tail.length - at > longest) end = isHighSurrogate(tail.charCodeAt(at + longest - 1)) ? at + longest - 1 : at + longest;
      else break;
    }
    sealed.push(tail.slice(at, end));
    at = end;
  }
  return { ...previous, sealed, tail: tail.slice(at) };
}

/** How many times its segment size a line of plain text may grow before it is cut. */
export const LONG_LINE_SIZES = 8;

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** All segments of a whole text at once. */
export function markdownBlocks(text: string): string[] {
  const cache = appendMarkdown(emptySegmentCache(), text);
  return [...cache.sealed, cache.tail];
}
