export interface PathSegment {
  type: "text" | "path";
  value: string;
}

// A drive letter not glued to a preceding word, then backslash parts up to a blank, quote, "<", ">" or "|".
const WINDOWS_PATH = /(?<![A-Za-z0-9_])[A-Za-z]:(?:\\[^\\\s"<>|]+)+/g;
// At least two slash-separated names; no boundary is needed in front.
const UNIX_PATH = /\/(?:[A-Za-z0-9_.-]+\/)+[A-Za-z0-9_.-]+/g;

interface Candidate {
  start: number;
  end: number;
}

function candidates(line: string, pattern: RegExp): Candidate[] {
  return [...line.matchAll(pattern)].map((match) => ({
    start: match.index,
    end: match.index + match[0].length,
  }));
}

/** Cuts one line of output into plain text and file paths. */
export function splitPathLinks(line: string): PathSegment[] {
  const sorted = [...candidates(line, WINDOWS_PATH), ...candidates(line, UNIX_PATH)].sort(
    (a, b) => a.start - b.start || b.end - a.end,
  );
  const segments: PathSegment[] = [];
  let cursor = 0;
  for (const candidate of sorted) {
    if (candidate.start < cursor) continue;
    if (candidate.start > cursor) segments.push({ type: "text", value: line.slice(cursor, candidate.start) });
    segments.push({ type: "path", value: line.slice(candidate.start, candidate.end) });
    cursor = candidate.end;
  }
  if (segments.length === 0) return [{ type: "text", value: line }];
  if (cursor < line.length) segments.push({ type: "text", value: line.slice(cursor) });
  return segments;
}
