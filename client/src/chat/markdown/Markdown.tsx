import type { Root } from "hast";
import type { Root as MdastRoot } from "mdast";
import {
  createContext,
  memo,
  startTransition,
  useContext,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ReactElement,
} from "react";
import { flushSync } from "react-dom";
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
 * Parsed blocks by their text, for one chat view: a block parsed while the
 * reply streamed is not parsed again when the stored answer is drawn.
 */
export class MarkdownCache extends Map<string, ReactElement> {
  /** Blocks parsed ahead off the page's thread, not drawn yet. */
  readonly trees = new MarkdownTrees();
  /**
   * The height each finished group of a growing reply has on screen, by the
   * group's text: the stored answer's far groups come in at those heights, so
   * the text the user reads stays where it was when the reply is stored.
   */
  readonly groupHeights = new Map<string, number>();

  override clear(): void {
    super.clear();
    this.trees.clear();
    this.groupHeights.clear();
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

// Finished segments sit in groups of plain wrapper blocks (margins still
// collapse through them): a change at the end then lays out one group and
// the cached boxes of the others, not every segment of a long answer.
const GROUP = 8;

/**
 * Code units at the end of a stored text that are always laid out: more than
 * a tall window shows at the smallest font. Above them, a finished part may
 * skip layout and paint while off screen, and the end of the list, where the
 * view scrolls to, is still where it really is. Every code unit of it is laid
 * out in the frame that draws a stored answer (about 2 ms a thousand in the
 * app's engine), so it is no more than a window needs.
 */
export const DRAWN_AT_END = 8_192;

/**
 * Code units of whole messages at the end of the list that are never skipped:
 * twice the part of a text, so that a short exchange leaves the messages
 * above it as they were drawn.
 */
export const MESSAGES_DRAWN_AT_END = 2 * DRAWN_AT_END;

/**
 * The size a far part is given until it is first laid out: `height` when
 * known, else about what its text takes.
 */
export function lazySize(codeUnits: number, height?: number): { containIntrinsicSize: string } {
  return { containIntrinsicSize: `auto 820px auto ${height ?? Math.round(48 + codeUnits * 0.6)}px` };
}

/** How many of the `sizes` (in order) may skip layout: all but those that hold the last `keep` code units. */
export function lazyCount(sizes: readonly number[], keep: number): number {
  let kept = 0;
  let count = sizes.length;
  while (count > 0 && kept < keep) kept += sizes[--count];
  return count;
}

// Far groups come in held: sized but with their content out of the layout
// tree. The engine styles and builds boxes for every element it is given
// even when the element is skipped for being off screen, so a long answer
// drawn whole stopped the page for a few hundred ms at once. They are let go
// one a frame, those nearest the end (where the user reads) first, and any
// that scrolls near the view at once.
interface Held {
  element: Element;
  release: () => void;
  /** Watches the element near its list's view; kept here, as the element may leave the list before it is let go. */
  near: IntersectionObserver | null;
}
const held: Held[] = [];
let releasing = 0;
// One per scrolling list, so that "near" reaches past the list's visible part.
const nearViews = new WeakMap<Element, IntersectionObserver>();

function forget(entry: Held): boolean {
  const at = held.indexOf(entry);
  if (at < 0) return false;
  held.splice(at, 1);
  entry.near?.unobserve(entry.element);
  return true;
}

function letGo(entry: Held): void {
  if (forget(entry)) entry.release();
}

function releaseNext(): void {
  releasing = 0;
  const last = held.at(-1);
  if (last !== undefined) letGo(last);
  if (held.length > 0) releasing = requestAnimationFrame(releaseNext);
}

function nearObserver(element: Element): IntersectionObserver | null {
  const list = element.closest(".chat-messages");
  if (list === null || typeof IntersectionObserver !== "function") return null;
  let observer = nearViews.get(list);
  if (observer === undefined) {
    observer = new IntersectionObserver(
      (entries) => {
        for (const { target, isIntersecting } of entries) {
          const entry = isIntersecting ? held.find((h) => h.element === target) : undefined;
          if (entry !== undefined) letGo(entry);
        }
      },
      { root: list, rootMargin: "100% 0px" },
    );
    nearViews.set(list, observer);
  }
  return observer;
}

// Heights of a growing reply's groups, kept as the engine lays them out.
let heightWatch: ResizeObserver | null = null;
const watchedGroups = new WeakMap<Element, { heights: Map<string, number>; key: string }>();

function watchHeight(element: Element, heights: Map<string, number>, key: string): () => void {
  if (typeof ResizeObserver !== "function") return () => undefined;
  heightWatch ??= new ResizeObserver((entries) => {
    for (const { target, borderBoxSize } of entries) {
      const watched = watchedGroups.get(target);
      const height = borderBoxSize[0]?.blockSize;
      if (watched !== undefined && height !== undefined) watched.heights.set(watched.key, height);
    }
  });
  watchedGroups.set(element, { heights, key });
  heightWatch.observe(element);
  // The reply's groups go once its stored answer is drawn, which has taken the heights by then.
  return () => {
    heightWatch?.unobserve(element);
    watchedGroups.delete(element);
    heights.delete(key);
  };
}

/** What identifies a group across the reply and its stored answer: its blocks' text. */
function groupKey(items: string[], start: number, end: number): string {
  return items.slice(start, end).join("\u0000");
}

/** Whether the element lies within a view's height of its list's visible part. */
function nearView(element: Element): boolean {
  const list = element.closest(".chat-messages");
  if (list === null) return false;
  const view = list.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  return box.bottom > view.top - view.height && box.top < view.bottom + view.height;
}

let checkingNear = false;

// Once the commit that held new groups is done (its scroll included), those
// already in sight are let go before the frame is painted: a stored answer
// drawn where the user was reading its reply would otherwise show a blank
// there until the observer's next turn.
function releaseNearNow(): void {
  checkingNear = false;
  const near = held.filter(({ element }) => nearView(element));
  if (near.length > 0) flushSync(() => near.forEach(letGo));
}

/** Calls `release` on a later frame, after any held since, or once the element nears the view; the returned function gives up the turn. */
function holdUntilReleased(element: Element, release: () => void): () => void {
  const entry = { element, release, near: nearObserver(element) };
  held.push(entry);
  entry.near?.observe(element);
  if (releasing === 0) releasing = requestAnimationFrame(releaseNext);
  if (!checkingNear) {
    checkingNear = true;
    queueMicrotask(releaseNearNow);
  }
  return () => void forget(entry);
}

interface GroupProps {
  items: string[];
  /** What the items were split from: a group stays as drawn while its source and bounds do. */
  source: unknown;
  start: number;
  end: number;
  plain: boolean;
  lazy: boolean;
  /** Whether a lazy group comes in held. */
  hold: boolean;
  /** Part of a growing reply: it notes its height, and is boxed as a lazy group is even before it is one. */
  growing: boolean;
}

const SegmentGroup = memo(
  function SegmentGroup({ items, start, end, plain, lazy, hold, growing }: GroupProps) {
    const children = [];
    let size = 0;
    for (let i = start; i < end; i++) {
      children.push(plain ? <PlainSegment key={i} text={items[i]} /> : <MarkdownBlock key={i} text={items[i]} cached />);
      size += items[i].length;
    }
    const [holding, setHolding] = useState(lazy && hold);
    const isHeld = lazy && holding;
    const box = useRef<HTMLDivElement | null>(null);
    // A growing reply's group notes its height; a stored answer's far group takes
    // it, if the reply it replaces has just noted any.
    const heights = useContext(MarkdownCacheContext)?.groupHeights;
    const noting = growing && !plain && heights !== undefined;
    // A growing reply's group gains blocks until it is full; its key follows them.
    const key = useMemo(() => (noting ? groupKey(items, start, end) : ""), [noting, items, start, end]);
    const [height] = useState(() =>
      lazy && hold && !plain && heights !== undefined && heights.size > 0 ? heights.get(groupKey(items, start, end)) : undefined,
    );
    useLayoutEffect(() => {
      if (noting && box.current !== null) return watchHeight(box.current, heights, key);
    }, [noting, heights, key]);
    useLayoutEffect(() => {
      if (isHeld && box.current !== null) return holdUntilReleased(box.current, () => setHolding(false));
    }, [isHeld]);
    if (!lazy && !growing) return <div>{children}</div>;
    return (
      <div ref={box} className={lazy ? "md-lazy" : "md-open"} data-held={isHeld ? "" : undefined} style={lazySize(size, height)}>
        {children}
      </div>
    );
  },
  // Finished segments of one source never change, so a group is the same while its bounds are.
  (a, b) =>
    a.source === b.source &&
    a.start === b.start &&
    a.end === b.end &&
    a.plain === b.plain &&
    a.lazy === b.lazy &&
    a.hold === b.hold &&
    a.growing === b.growing,
);

interface GroupsProps {
  items: string[];
  source: unknown;
  plain: boolean;
  /**
   * Which groups may skip layout and paint while off screen: for a stored
   * text, those away from the end, coming in held; for a growing one, every
   * group but the last. Each of those has been drawn at the end, in view,
   * boxed and sized as a lazy group is, so it keeps the size it was drawn at.
   * A group that is lazy from its first draw is skipped in that draw's layout
   * until the engine finds it in view, and then laid out a second time.
   */
  lazy?: "far" | "all";
}

function SegmentGroups({ items, source, plain, lazy }: GroupsProps) {
  const groups = [];
  let lazyBefore = lazy === "all" ? Math.floor((items.length - 1) / GROUP) * GROUP : 0;
  if (lazy === "far") {
    const sizes = [];
    for (let start = 0; start < items.length; start += GROUP) {
      let size = 0;
      for (let i = start; i < Math.min(start + GROUP, items.length); i++) size += items[i].length;
      sizes.push(size);
    }
    lazyBefore = lazyCount(sizes, DRAWN_AT_END) * GROUP;
  }
  for (let start = 0; start < items.length; start += GROUP) {
    const end = Math.min(start + GROUP, items.length);
    groups.push(
      <SegmentGroup
        key={start}
        items={items}
        source={source}
        start={start}
        end={end}
        plain={plain}
        lazy={start < lazyBefore}
        hold={lazy === "far"}
        growing={lazy === "all"}
      />,
    );
  }
  return groups;
}

// Link reference and footnote definitions reach across blocks.
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/** Whether a stored text is drawn block by block, as a growing reply is: not when a definition reaches across blocks. */
export function drawnInBlocks(text: string): boolean {
  return !DEFINITION.test(text);
}

/**
 * A stored agent message, drawn block by block so that a long answer is
 * parsed in pieces (which a deferred render can spread over frames), and each
 * piece only once.
 */
export const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  if (!drawnInBlocks(text)) return <MarkdownBlock text={text} cached />;
  return <SegmentGroups items={markdownBlocks(text)} source={text} plain={false} lazy="far" />;
});

/** The segments of a reply text, fed only with the pieces added since an earlier draw. */
function useSegments(text: ReplyText, append: (previous: SegmentCache, piece: string) => SegmentCache): SegmentCache {
  const known = useRef<readonly SplitText[]>([]);
  const split = splitFrom(known.current, text.pieces, text.count, append);
  known.current = split.known;
  return split.segments;
}

// Code units of Markdown parsed for the first time in one frame, at most (and one block more).
const PARSE_BUDGET = 4096;
// Drawing a block from a ready tree costs about this share of parsing it.
const TREE_SHARE = 4;

/** How many finished segments can be drawn now: those parsed already, and new ones within the budget. */
function drawableCount(sealed: string[], cache: MarkdownCache | null): number {
  if (cache === null) return sealed.length;
  let budget = PARSE_BUDGET;
  let count = 0;
  for (; count < sealed.length; count++) {
    if (cache.has(sealed[count])) continue;
    if (budget <= 0) break;
    budget -= cache.trees.has(sealed[count]) ? sealed[count].length / TREE_SHARE : sealed[count].length;
  }
  return count;
}

interface GrowingProps {
  text: ReplyText;
  onDrawn?: () => void;
}

/**
 * A growing reply as Markdown: the finished blocks stay as they were drawn,
 * only the tail is parsed again. When more text arrives at once than a frame
 * can parse, the drawing catches up over the following frames. `onDrawn` is
 * called once what is new is on the page.
 */
export function StreamingMarkdown({ text, onDrawn }: GrowingProps) {
  // Drawn at a lower priority than the page's frames: the new blocks are made
  // into elements in slices between frames, and only putting them on the page
  // is one step. A frame that did it all at once took 50-90 ms in the app.
  return <GrowingMarkdown text={useDeferredValue(text)} onDrawn={onDrawn} />;
}

// The urgent draw of a new text still shows the text drawn before: nothing here changes for it.
const GrowingMarkdown = memo(function GrowingMarkdown({ text, onDrawn }: GrowingProps) {
  const segments = useSegments(text, appendMarkdown);
  const drawable = drawableCount(segments.sealed, useContext(MarkdownCacheContext));
  const behind = drawable < segments.sealed.length;
  const [, catchUp] = useReducer((frames: number) => frames + 1, 0);
  useEffect(() => {
    if (!behind) return;
    const frame = requestAnimationFrame(() => startTransition(catchUp));
    return () => cancelAnimationFrame(frame);
  });
  useLayoutEffect(() => onDrawn?.(), [text, drawable, onDrawn]);
  return (
    <div style={growingStyle}>
      <SegmentGroups items={behind ? segments.sealed.slice(0, drawable) : segments.sealed} source={text.pieces} plain={false} lazy="all" />
      {/* In a block of its own, so that after a lazy group (which keeps its margins inside) its top margin goes. */}
      {!behind && (
        <div>
          <MarkdownBlock text={segments.tail} cached={false} />
        </div>
      )}
    </div>
  );
});

// A growing reply breaks long words like the message text does, but not by
// letting every letter count as a break for the bubble's own width: that would
// make the engine measure the whole answer each time it grows. Inside a bubble
// of bounded width both wrap the same.
const growingStyle = { overflowWrap: "break-word" } as const;

const plainStyle = {
  whiteSpace: "pre-wrap",
  overflowWrap: "break-word",
  fontFamily: "ui-sans-serif, system-ui, sans-serif",
} as const;

/** A growing reply as plain text, in whole-line blocks so that only the last one is laid out again. */
export function StreamingPlain({ text }: { text: ReplyText }) {
  const segments = useSegments(text, appendPlain);
  return (
    <div className="prose-sm" style={plainStyle}>
      {/* Plain groups are few and cheap to lay out: lazy ones saved nothing here and cost frames. */}
      <SegmentGroups items={segments.sealed} source={text.pieces} plain />
      <PlainSegment text={segments.tail} />
    </div>
  );
}
