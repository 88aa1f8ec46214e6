import { createContext, memo, useContext, useRef, type ReactElement } from "react";
import renderMarkdown, { defaultUrlTransform } from "react-markdown";
import remarkGfm from "remark-gfm";
import type { ReplyText } from "./replyRun";
import { appendMarkdown, appendPlain, emptySegmentCache, markdownBlocks, type SegmentCache } from "./streamSegments";

const remarkPlugins = [remarkGfm];

/**
 * Addresses outside the allowed schemes are removed rather than emptied: an
 * empty link address would reload the page when clicked.
 */
export function safeUrl(url: string): string | undefined {
  const safe = defaultUrlTransform(url);
  return safe === "" && url !== "" ? undefined : safe;
}

/** Agent Markdown with GitHub extensions; raw HTML stays visible as text. */
export function parseMarkdown(text: string): ReactElement {
  return renderMarkdown({ children: text, remarkPlugins, urlTransform: safeUrl });
}

/**
 * Parsed blocks by their text, for one chat view: a block parsed while the
 * reply streamed is not parsed again when the stored answer is drawn.
 */
export type MarkdownCache = Map<string, ReactElement>;
export const MarkdownCacheContext = createContext<MarkdownCache | null>(null);

const MarkdownBlock = memo(function MarkdownBlock({ text, cached }: { text: string; cached: boolean }) {
  const cache = useContext(MarkdownCacheContext);
  if (!cached || cache === null) return parseMarkdown(text);
  let element = cache.get(text);
  if (element === undefined) {
    element = parseMarkdown(text);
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
const GROUP = 32;

interface GroupProps {
  items: string[];
  epoch: number;
  start: number;
  end: number;
  plain: boolean;
}

const SegmentGroup = memo(
  function SegmentGroup({ items, start, end, plain }: GroupProps) {
    const children = [];
    for (let i = start; i < end; i++) {
      children.push(plain ? <PlainSegment key={i} text={items[i]} /> : <MarkdownBlock key={i} text={items[i]} cached />);
    }
    return <div>{children}</div>;
  },
  // Finished segments never change within one epoch, so a group is the same while its bounds are.
  (a, b) => a.epoch === b.epoch && a.start === b.start && a.end === b.end && a.plain === b.plain,
);

function SegmentGroups({ items, epoch, plain }: { items: string[]; epoch: number; plain: boolean }) {
  const groups = [];
  for (let start = 0; start < items.length; start += GROUP) {
    const end = Math.min(start + GROUP, items.length);
    groups.push(<SegmentGroup key={start} items={items} epoch={epoch} start={start} end={end} plain={plain} />);
  }
  return groups;
}

// Link reference and footnote definitions reach across blocks.
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/**
 * A stored agent message, drawn block by block so that a long answer is
 * parsed in pieces (which a deferred render can spread over frames), and each
 * piece only once.
 */
export const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  if (DEFINITION.test(text)) return <MarkdownBlock text={text} cached />;
  return <SegmentGroups items={markdownBlocks(text)} epoch={0} plain={false} />;
});

interface Consumed {
  epoch: number;
  count: number;
  segments: SegmentCache;
}

/** The segments of a reply text, fed only with the pieces added since the last draw. */
function useSegments(text: ReplyText, append: (previous: SegmentCache, piece: string) => SegmentCache): SegmentCache {
  const consumed = useRef<Consumed>({ epoch: text.epoch, count: 0, segments: emptySegmentCache() });
  let state = consumed.current;
  if (state.epoch !== text.epoch) state = { epoch: text.epoch, count: 0, segments: emptySegmentCache() };
  let segments = state.segments;
  for (let i = state.count; i < text.count; i++) segments = append(segments, text.pieces[i]);
  consumed.current = { epoch: text.epoch, count: text.count, segments };
  return segments;
}

/** A growing reply as Markdown: the finished blocks stay as they were drawn, only the tail is parsed again. */
export function StreamingMarkdown({ text }: { text: ReplyText }) {
  const segments = useSegments(text, appendMarkdown);
  return (
    <>
      <SegmentGroups items={segments.sealed} epoch={text.epoch} plain={false} />
      <MarkdownBlock text={segments.tail} cached={false} />
    </>
  );
}

const plainStyle = {
  whiteSpace: "pre-wrap",
  overflowWrap: "anywhere",
  fontFamily: "ui-sans-serif, system-ui, sans-serif",
} as const;

/** A growing reply as plain text, in whole-line blocks so that only the last one is laid out again. */
export function StreamingPlain({ text }: { text: ReplyText }) {
  const segments = useSegments(text, appendPlain);
  return (
    <div className="prose-sm" style={plainStyle}>
      <SegmentGroups items={segments.sealed} epoch={text.epoch} plain />
      <PlainSegment text={segments.tail} />
    </div>
  );
}
