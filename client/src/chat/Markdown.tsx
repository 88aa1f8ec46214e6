import { memo, useRef } from "react";
import ReactMarkdown, { defaultUrlTransform } from "react-markdown";
import remarkGfm from "remark-gfm";
import { markdownSegments, emptySegmentCache, plainSegments, tailOf, type SegmentCache } from "./streamSegments";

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
export const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} urlTransform={safeUrl}>
      {text}
    </ReactMarkdown>
  );
});

const PlainSegment = memo(function PlainSegment({ text }: { text: string }) {
  return <div>{text}</div>;
});

function useSegments(text: string, split: (previous: SegmentCache, text: string) => SegmentCache): SegmentCache {
  const cache = useRef<SegmentCache>(emptySegmentCache());
  if (cache.current.text !== text) cache.current = split(cache.current, text);
  return cache.current;
}

/** A growing reply as Markdown: the finished blocks stay as they were drawn, only the tail is parsed again. */
export function StreamingMarkdown({ text }: { text: string }) {
  const segments = useSegments(text, markdownSegments);
  return (
    <>
      {segments.sealed.map((segment, i) => (
        <MarkdownText key={i} text={segment} />
      ))}
      <MarkdownText key={segments.sealed.length} text={tailOf(segments)} />
    </>
  );
}

const plainStyle = {
  whiteSpace: "pre-wrap",
  overflowWrap: "anywhere",
  fontFamily: "ui-sans-serif, system-ui, sans-serif",
} as const;

/** A growing reply as plain text, in whole-line blocks so that only the last one is laid out again. */
export function StreamingPlain({ text }: { text: string }) {
  const segments = useSegments(text, plainSegments);
  return (
    <div className="prose-sm" style={plainStyle}>
      {segments.sealed.map((segment, i) => (
        <PlainSegment key={i} text={segment} />
      ))}
      <PlainSegment key={segments.sealed.length} text={tailOf(segments)} />
    </div>
  );
}
