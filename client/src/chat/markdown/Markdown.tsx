import type { Root } from "hast";
import type { Root as MdastRoot } from "mdast";
import { createContext, memo, useContext, useDeferredValue, useLayoutEffect, useMemo, useRef, type ReactElement } from "react";
import renderMarkdown, { defaultUrlTransform } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { Processor } from "unified";
import { markdownComponents } from "./markdownComponents";
import { drawnAsMarkdown, flatText } from "./markdownLimits";
import { MarkdownTrees } from "./markdownTrees";
import type { ReplyText } from "../reply/replyRun";
import { appendMarkdown, appendPlain, markdownBlocks, splitFrom, type SegmentCache, type SplitText } from "./streamSegments";
import { TextBlock } from "./TextBlock";

const remarkPlugins = [remarkGfm];

/**
 * Addresses outside the allowed schemes are removed rather than emptied: an
 * empty link address would reload the page when clicked.
 */
export function safeUrl(url: string): string | undefined {
  const safe = defaultUrlTransform(url);
  return safe === "" && url !== "" ? undefined : safe;
}

const emptyText: MdastRoot = { type: "root", children: [] };

/** Gives the renderer nothing to parse or convert: the tree arrives made. */
function nothingToParse(this: Processor) {
  this.parser = () => emptyText;
}

/**
 * Agent Markdown with GitHub extensions; raw HTML stays visible as text.
 * `tree`, when given, is the text's HTML syntax tree made beforehand.
 */
export function parseMarkdown(text: string, tree?: Root): ReactElement {
  if (tree === undefined) {
    return renderMarkdown({ children: text, remarkPlugins, urlTransform: safeUrl, components: markdownComponents });
  }
  return renderMarkdown({
    children: text,
    remarkPlugins: [nothingToParse],
    rehypePlugins: [() => () => tree],
    urlTransform: safeUrl,
    components: markdownComponents,
  });
}

/**
 * Code units of parsed blocks kept, those drawn last: many times what a view
 * shows, so that scrolling back or opening a chat again draws from here,
 * while a long chat left for another gives its memory back.
 */
export const CACHE_CODE_UNITS = 500_000;

/**
 * Parsed blocks by their text, for one chat view: a block parsed while the
 * reply streamed is not parsed again when the stored answer is drawn, nor a
 * message scrolled out of sight and back.
 */
export class MarkdownCache {
  /** Blocks parsed ahead off the page's thread, not drawn yet. */
  readonly trees = new MarkdownTrees();
  private readonly elements = new Map<string, ReactElement>();
  private codeUnits = 0;

  constructor(private readonly limit = CACHE_CODE_UNITS) {}

  /** The block's element, which becomes the last one drawn. */
  get(text: string): ReactElement | undefined {
    const element = this.elements.get(text);
    if (element !== undefined) {
      this.elements.delete(text);
      this.elements.set(text, element);
    }
    return element;
  }

  set(text: string, element: ReactElement): void {
    if (text.length > this.limit) return;
    if (!this.elements.delete(text)) this.codeUnits += text.length;
    this.elements.set(text, element);
    for (const oldest of this.elements.keys()) {
      if (this.codeUnits <= this.limit) break;
      this.elements.delete(oldest);
      this.codeUnits -= oldest.length;
    }
  }
}
export const MarkdownCacheContext = createContext<MarkdownCache | null>(null);

/** A block as it is drawn: Markdown, or its text when it is past the bounds of what a block may cost. */
function drawBlock(text: string, tree?: Root): ReactElement {
  return drawnAsMarkdown(text) ? parseMarkdown(text, tree) : <TextBlock text={flatText(text)} />;
}

const MarkdownBlock = memo(function MarkdownBlock({ text, cached }: { text: string; cached: boolean }) {
  const cache = useContext(MarkdownCacheContext);
  if (!cached || cache === null) return drawBlock(text);
  let element = cache.get(text);
  if (element === undefined) {
    element = drawBlock(text, cache.trees.take(text));
    cache.set(text, element);
  }
  return element;
});

const PlainSegment = memo(function PlainSegment({ text }: { text: string }) {
  return <div>{text}</div>;
});

// Link reference and footnote definitions reach across blocks.
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/** The blocks a stored text is drawn in: one when a definition reaches across blocks. */
function storedBlocks(text: string): string[] {
  return DEFINITION.test(text) ? [text] : markdownBlocks(text);
}

/** The segments of a reply text, fed only with the pieces added since an earlier draw. */
function useSegments(text: ReplyText, append: (previous: SegmentCache, piece: string) => SegmentCache): SegmentCache {
  const known = useRef<readonly SplitText[]>([]);
  const split = splitFrom(known.current, text.pieces, text.count, append);
  known.current = split.known;
  return split.segments;
}

/** The Markdown blocks of a stored text, or of a growing reply, whose last block is still open. */
function useBlocks(text: string | ReplyText): { blocks: string[]; open: boolean } {
  const known = useRef<readonly SplitText[]>([]);
  return useMemo(() => {
    if (typeof text === "string") return { blocks: storedBlocks(text), open: false };
    const split = splitFrom(known.current, text.pieces, text.count, appendMarkdown);
    known.current = split.known;
    return { blocks: [...split.segments.sealed, split.segments.tail], open: true };
  }, [text]);
}

interface BodyProps {
  /** A stored answer, or the text of the reply being written. */
  text: string | ReplyText;
  /** Called once a draw is on the page. */
  onDrawn?: () => void;
}

/**
 * An answer as Markdown, block by block: the finished blocks of a growing
 * reply stay as they were drawn and only the open last one is parsed again,
 * and once the reply is stored the blocks whose text is the same stay too.
 * Blocks are siblings, so their margins collapse as in the whole text.
 */
export const MarkdownBody = memo(function MarkdownBody({ text, onDrawn }: BodyProps) {
  // Drawn at a lower priority than the page's frames: the new blocks are made
  // into elements in slices between frames, and only putting them on the page is one step.
  const { blocks, open } = useBlocks(useDeferredValue(text));
  useLayoutEffect(() => onDrawn?.(), [blocks, onDrawn]);
  const last = blocks.length - 1;
  return (
    <div style={answerStyle}>
      {blocks.map((block, i) => (
        <MarkdownBlock key={i} text={block} cached={!open || i < last} />
      ))}
    </div>
  );
});

// Long words break where they would overflow, but not by letting every letter
// count as a break for the bubble's own width: that would make the engine
// measure the whole answer each time it grows. Inside a bubble of bounded
// width both wrap the same.
const answerStyle = { overflowWrap: "break-word" } as const;

const plainStyle = {
  whiteSpace: "pre-wrap",
  overflowWrap: "break-word",
  fontFamily: "ui-sans-serif, system-ui, sans-serif",
} as const;

/** A growing reply as plain text, in whole-line blocks so that only the last one is laid out again. */
export function StreamingPlain({ text, onDrawn }: { text: ReplyText; onDrawn?: () => void }) {
  const segments = useSegments(text, appendPlain);
  useLayoutEffect(() => onDrawn?.(), [segments, onDrawn]);
  return (
    <div className="prose-sm" style={plainStyle}>
      {segments.sealed.map((segment, i) => (
        <PlainSegment key={i} text={segment} />
      ))}
      <PlainSegment text={segments.tail} />
    </div>
  );
}
