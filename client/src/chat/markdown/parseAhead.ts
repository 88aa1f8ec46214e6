// The finished blocks of a streaming reply are parsed in the worker as they
// arrive, before any frame draws them: a reply drawn as Markdown while it
// streams wants each tree by its next draw, and one streamed as plain text is
// drawn as Markdown once stored.

import { useEffect, useRef } from "react";
import type { ReplyRun } from "../reply/replyRun";
import type { MarkdownCache } from "./Markdown";
import { BATCH_MS } from "./markdownTrees";

export function useParseAhead(run: ReplyRun, cache: MarkdownCache, streamMarkdown: boolean): void {
  const wait = useRef(0);
  wait.current = streamMarkdown ? 0 : BATCH_MS;
  // The split the reply's parts are gathered from, fed here as the text arrives.
  useEffect(() => cache.replyBlocks(run).watch(run, (block) => cache.trees.request(block, wait.current)), [run, cache]);
  // Blocks drawn as their text until their trees came are drawn again, with the next frame of the reply.
  useEffect(() => cache.trees.watch(run.redraw), [run, cache]);
}
