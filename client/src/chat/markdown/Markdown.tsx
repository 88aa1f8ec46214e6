import type { Root } from "hast";
import type { Root as MdastRoot } from "mdast";
import { createContext, memo, useCallback, useContext, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactElement } from "react";
import renderMarkdown, { defaultUrlTransform } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { Processor } from "unified";
import { markdownComponents } from "./markdownComponents";
import { drawnAsMarkdown, GrowingBounds } from "./markdownLimits";
import { MarkdownTrees } from "./markdownTrees";
import type { ReplyRun, ReplyText } from "../reply/replyRun";
import { ReplyBlocks } from "./replyBlocks";
import { answerParts, PART_CODE_UNITS, storedBlocks, type AnswerPart } from "./answerParts";
import { appendPlain, emptySegmentCache } from "./streamSegments";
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
 * Code units past which a stored answer's parts draw the blocks whose trees are
 * still on their way from the worker as their text: a fast answer of a MB ends
 * with parts the worker has not reached, and parsing them on the page held it
 * for half a second; a shorter answer's few blocks are parsed at once, with no
 * flash of text.
 */
export const TEXT_UNTIL_PARSED_OVER = 131_072;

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
  /** The parts of the answers of the chat on screen drawn in more than one. */
  private readonly parts = new Map<string, AnswerPart[]>();
  /** The blocks of the reply on screen, split as its text arrives. */
  private reply: { run: ReplyRun; blocks: ReplyBlocks } | null = null;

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

  /** Whether the block's element is kept, without making it the last one drawn. */
  has(text: string): boolean {
    return this.elements.has(text);
  }

  /** Whether the block is not drawn yet and its tree is on its way from the worker. */
  treeComing(text: string): boolean {
    return !this.elements.has(text) && this.trees.coming(text);
  }

  /** The parts the stored answer is drawn in, split once for the chat on screen; none for one drawn whole. */
  partsOf(text: string): AnswerPart[] | null {
    // Asked of every message on each draw of the list: a short one must cost nothing.
    if (text.length <= PART_CODE_UNITS) return null;
    let parts = this.parts.get(text);
    if (parts === undefined) {
      parts = answerParts(text);
      this.parts.set(text, parts);
    }
    return parts;
  }

  /** The blocks of the run's reply, one split for its parts and its parse-ahead. */
  replyBlocks(run: ReplyRun): ReplyBlocks {
    if (this.reply?.run !== run) this.reply = { run, blocks: new ReplyBlocks() };
    return this.reply.blocks;
  }

  /** Forgets everything: another chat is on screen, and the one left gives its memory back, the worker's too. */
  clear(): void {
    this.trees.dispose();
    this.elements.clear();
    this.parts.clear();
    this.codeUnits = 0;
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

/**
 * Code units outside fenced code past which the open last block of a growing
 * reply is drawn as its text until it ends: it is parsed again on every draw,
 * and one long paragraph (a minified file) took seconds a frame.
 */
export const OPEN_AS_TEXT_PAST = 16_384;

/** A block past the bounds of what a block may cost, drawn as its text. */
const asText = (text: string) => <TextBlock text={text} flat />;

/** A block as it is drawn: Markdown, or its text when it is past the bounds. */
function drawBlock(text: string, tree?: Root): ReactElement {
  return drawnAsMarkdown(text) ? parseMarkdown(text, tree) : asText(text);
}

/**
 * A block of the answer; one not `cached` is the open last block of a growing
 * reply, which once past the bounds is drawn as its text, each draw looking
 * only at what was added to it.
 */
const MarkdownBlock = memo(function MarkdownBlock({ text, cached }: { text: string; cached: boolean }) {
  const cache = useContext(MarkdownCacheContext);
  const [open] = useState(() => new GrowingBounds(OPEN_AS_TEXT_PAST));
  if (!cached) return open.drawnAsMarkdown(text) ? parseMarkdown(text) : asText(text);
  if (cache === null) return drawBlock(text);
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

interface BodyProps {
  /** A stored answer, or the blocks of a part of one or of the reply being written. */
  text: string | readonly string[];
  /**
   * The reply text the blocks are of, while it is being written: each newer
   * one draws them again, as a block drawn as its text may have its tree now.
   */
  reply?: ReplyText;
  /** Whether the last block is the reply's open last block, still growing. */
  open?: boolean;
  /**
   * Whether blocks whose trees are on their way from the worker are drawn as
   * their text until they come: for the parts of a long stored answer, which
   * come on the page several at once, at the answer's end or a scroll.
   */
  untilParsed?: boolean;
  /** Called once a draw is on the page. */
  onDrawn?: () => void;
}

/**
 * An answer as Markdown, block by block: the finished blocks of a growing
 * reply stay as they were drawn and only the open last one is parsed again,
 * and once the reply is stored the blocks whose text is the same stay too.
 * Blocks are siblings, so their margins collapse as in the whole text.
 */
export const MarkdownBody = memo(function MarkdownBody({ text, reply, open = false, untilParsed = false, onDrawn }: BodyProps) {
  const cache = useContext(MarkdownCacheContext);
  const blocks = useMemo(() => (typeof text === "string" ? storedBlocks(text) : text), [text]);
  useTreesOf(cache, untilParsed ? blocks : null);
  useLayoutEffect(() => onDrawn?.(), [blocks, onDrawn]);
  const last = open ? blocks.length - 1 : blocks.length;
  return (
    <div style={answerStyle}>
      {blocks.map((block, i) =>
        // While the reply streams a finished block is parsed in the worker only, and drawn
        // as its text until its tree comes: a draw then costs the page what is new on
        // screen, however fast the text arrives. So is a block of a part of a long answer.
        (reply !== undefined ? i < last : untilParsed) && cache?.treeComing(block) === true ? (
          <TextBlock key={i} text={block} />
        ) : (
          <MarkdownBlock key={i} text={block} cached={i < last} />
        ),
      )}
    </div>
  );
});

/** Draws the part again once the worker answers for a block it draws as text, or fails. */
function useTreesOf(cache: MarkdownCache | null, blocks: readonly string[] | null): void {
  const subscribe = useCallback(
    (listener: () => void) => (cache === null || blocks === null ? () => undefined : cache.trees.watch(listener)),
    [cache, blocks],
  );
  // The number of blocks still waiting: the body draws again when it changes.
  const waiting = () => (cache === null || blocks === null ? 0 : blocks.filter((block) => cache.treeComing(block)).length);
  useSyncExternalStore(subscribe, waiting, waiting);
}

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

/** A part of a growing reply as plain text, in whole-line blocks so that only the last one is laid out again. */
export function StreamingPlain({ text, onDrawn }: { text: string; onDrawn?: () => void }) {
  const segments = useMemo(() => appendPlain(emptySegmentCache(), text), [text]);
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
