// The Markdown of the messages near the view is parsed in the worker before
// they come into it: a message scrolled to then only turns a ready tree into
// elements, where parsing it in the frame that draws it held up the scroll.

import { useCallback, type RefObject } from "react";
import type { VirtualizerHandle } from "virtua";
import type { MarkdownCache } from "./Markdown";

/** Rows on each side of the view whose Markdown is parsed ahead. */
export const ROWS_AHEAD = 12;
/** The most code units asked for at once: a few parts of a long answer, whose trees take many times their text. */
export const AHEAD_CODE_UNITS = 128_000;

/**
 * A callback to call whenever the view moves or the rows change: it asks the
 * worker for the blocks of the rows near the view that are not drawn, ready
 * or asked for yet. `blocksOf` gives a row's Markdown blocks, none for a row
 * that has no Markdown.
 */
export function useParseNear<Row>(
  list: RefObject<VirtualizerHandle | null>,
  cache: MarkdownCache | null,
  rows: RefObject<readonly Row[]>,
  blocksOf: (row: Row) => readonly string[],
): () => void {
  return useCallback(() => {
    const handle = list.current;
    const count = rows.current.length;
    if (handle === null || cache === null || count === 0) return;
    const top = handle.scrollOffset;
    const from = Math.max(0, handle.findItemIndex(top) - ROWS_AHEAD);
    const to = Math.min(count - 1, handle.findItemIndex(top + handle.viewportSize) + ROWS_AHEAD);
    // Nearest the view first, so that the worker answers for those soonest.
    const order = [];
    for (let i = from; i <= to; i++) order.push(i);
    const middle = (from + to) / 2;
    order.sort((a, b) => Math.abs(a - middle) - Math.abs(b - middle));
    let units = 0;
    for (const i of order) {
      for (const block of blocksOf(rows.current[i])) {
        if (cache.has(block)) continue;
        units += block.length;
        if (units > AHEAD_CODE_UNITS) return;
        cache.trees.request(block);
      }
    }
  }, [list, cache, rows, blocksOf]);
}
