// A growing reply is drawn as a list of segments: finished segments never
// change, so only the last one is laid out (and, for Markdown, parsed) again
// as tokens arrive. Splitting is incremental: each call scans only new text.

export interface SegmentCache {
  /** Grows by one whenever the text is not an extension of the previous one and splitting starts over. */
  epoch: number;
  text: string;
  /** Finished segments; together with the tail they make up `text`. */
  sealed: string[];
  /** Where the open tail segment starts. */
  tailStart: number;
  /** Where the first line not yet looked at starts. */
  scanFrom: number;
  /** The open code fence ("```" or "~~~" run) at `scanFrom`, if any. */
  fence: string | null;
  /** Whether the last complete line looked at was blank. */
  afterBlank: boolean;
}

export function emptySegmentCache(): SegmentCache {
  return { epoch: 0, text: "", sealed: [], tailStart: 0, scanFrom: 0, fence: null, afterBlank: false };
}

function restartFor(cache: SegmentCache, text: string): SegmentCache {
  if (text.length >= cache.text.length && text.startsWith(cache.text)) return { ...cache, sealed: cache.sealed, text };
  return { ...emptySegmentCache(), epoch: cache.epoch + 1, text };
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;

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
 * fenced code block. Each segment then parses as it
 * would inside the whole text; only link references and footnotes defined in
 * another segment stay unresolved until the reply is stored.
 */
export function markdownSegments(previous: SegmentCache, text: string, size = 512): SegmentCache {
  const cache = restartFor(previous, text);
  let { scanFrom, fence, afterBlank, tailStart } = cache;
  let sealed = cache.sealed;
  for (;;) {
    const end = text.indexOf("\n", scanFrom);
    if (end < 0) break;
    const line = text.slice(scanFrom, end);
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
      afterBlank = false;
    } else if (line.trim() === "") {
      afterBlank = true;
    } else {
      const first = line[0];
      if (afterBlank && first !== " " && first !== "\t" && !LIST_ITEM.test(line) && scanFrom - tailStart >= size) {
        if (sealed === cache.sealed) sealed = sealed.slice();
        sealed.push(text.slice(tailStart, scanFrom));
        tailStart = scanFrom;
      }
      const opening = FENCE.exec(line);
      if (opening !== null) fence = opening[1];
      afterBlank = false;
    }
    scanFrom = end + 1;
  }
  return { epoch: cache.epoch, text, sealed, tailStart, scanFrom, fence, afterBlank };
}

/** Plain-text segments of whole lines, about `size` code units each. */
export function plainSegments(previous: SegmentCache, text: string, size = 2048): SegmentCache {
  const cache = restartFor(previous, text);
  let { tailStart } = cache;
  let sealed = cache.sealed;
  while (text.length - tailStart > size) {
    const cut = text.lastIndexOf("\n", text.length - 1);
    if (cut < tailStart) break;
    if (sealed === cache.sealed) sealed = sealed.slice();
    sealed.push(text.slice(tailStart, cut + 1));
    tailStart = cut + 1;
  }
  return { ...cache, sealed, tailStart };
}

export function tailOf(cache: SegmentCache): string {
  return cache.text.slice(cache.tailStart);
}
