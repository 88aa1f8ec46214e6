// The finished blocks of a streaming reply are parsed in the worker as they
// arrive, before any frame draws them: a reply drawn as Markdown while it
// streams wants each tree by its next draw, and one streamed as plain text is
// drawn as Markdown once stored.

import { useEffect, useRef } from "react";
import type { ReplyRun } from "../reply/replyRun";
import type { MarkdownCache } from "./Markdown";
import { BATCH_MS } from "./markdownTrees";
import { appendMarkdown, emptySegmentCache } from "./streamSegments";

export function useParseAhead(run: ReplyRun, cache: MarkdownCache, streamMarkdown: boolean): void {
  const wait = useRef(0);
  wait.current = streamMarkdown ? 0 : BATCH_MS;
  useEffect(() => {
    // A reply shown again halfway: its text so far only sets where the next block starts.
    let blocks = run.streaming ? { ...appendMarkdown(emptySegmentCache(), run.text), sealed: [] } : emptySegmentCache();
    return run.watchText((piece, fresh) => {
      const from = fresh ? emptySegmentCache() : blocks;
      const next = appendMarkdown(from, piece);
      for (let i = from.sealed.length; i < next.sealed.length; i++) cache.trees.request(next.sealed[i], wait.current);
      // Only where the next block starts is wanted: the blocks asked for are not kept, nor copied with each new one.
      blocks = { ...next, sealed: [] };
    });
  }, [run, cache]);
  // Blocks drawn as their text until their trees came are drawn again, with the next frame of the reply.
  useEffect(() => cache.trees.watch(run.redraw), [run, cache]);
}
