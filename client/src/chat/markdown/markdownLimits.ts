// What one block of agent Markdown may cost to draw. The parser's work grows
// with the containers open on each line, with list items, table cells and
// emphasis delimiters far faster than with plain text, and its recursion
// overflows the stack past a few thousand nested containers: an answer of a
// few kilobytes could freeze the page for seconds or take the app down. A
// block past these bounds is drawn as text instead, found by one pass over
// its lines that costs about what copying it does.
//
// Emphasis, code spans and link brackets are matched within one paragraph by
// looking back over all of its marks not matched yet, so a paragraph costs the
// square of its marks: 2,000 of them ("*a" repeated) took a frame of 250 ms in
// the app's engine. They are bounded by paragraph, a list item, heading or
// table row each being one.

/** Quotes and list items open at once on one line. */
export const MAX_NESTING = 16;

/**
 * The block's work, each kind against what a block may take of it alone; a
 * block whose shares add up past one is drawn as text.
 */
export const BLOCK_BUDGET = {
  codeUnits: 100_000,
  /** Lines times the containers they continue. */
  containerLines: 4_000,
  listItems: 1_000,
  tableCells: 2_000,
  /** Runs of `*`, `_` and `~`. */
  delimiterRuns: 2_000,
} as const;

/** Runs of `*`, `_`, `~` and backticks, and brackets, in one paragraph. */
export const PARAGRAPH_MARKS = 400;

const FENCE = /^(`{3,}|~{3,})/;

/** The length of the list marker at `at` (a bullet, or up to nine digits and "." or ")", then a blank or the end), or 0. */
function markerAt(line: string, at: number): number {
  let end = at;
  const c = line[at];
  if (c === "-" || c === "*" || c === "+") end = at + 1;
  else {
    while (end < line.length && end - at < 9 && line[end] >= "0" && line[end] <= "9") end += 1;
    if (end === at || (line[end] !== "." && line[end] !== ")")) return 0;
    end += 1;
  }
  const next = line[end];
  return next === undefined || next === " " || next === "\t" ? end - at : 0;
}

/**
 * Where a line's content starts after its white space, quote markers and
 * list markers, how many of those markers and how many columns of white space.
 */
function prefixOf(line: string): { at: number; containers: number; columns: number; items: number; interrupts: boolean } {
  let at = 0;
  let columns = 0;
  let containers = 0;
  let items = 0;
  // Whether the first list item may start within a paragraph: a bullet, or a number 1.
  let interrupts = false;
  while (at < line.length) {
    const c = line[at];
    if (c === " ") {
      columns += 1;
      at += 1;
    } else if (c === "\t") {
      columns += 4 - (columns % 4);
      at += 1;
    } else if (c === ">") {
      containers += 1;
      at += 1;
    } else {
      const marker = markerAt(line, at);
      if (marker === 0) break;
      if (items === 0) interrupts = marker === 1 || (marker === 2 && line[at] === "1");
      containers += 1;
      items += 1;
      at += marker;
    }
  }
  return { at, containers, columns, items, interrupts };
}

const STAR = 42;
const UNDERSCORE = 95;
const TILDE = 126;
const BACKTICK = 96;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;

// By code, not by character: the app's engine makes a string of each character
// outside Latin-1 read by index, and this runs over every line of an answer.
function delimiterRuns(line: string): number {
  let runs = 0;
  let previous = -1;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if ((c === STAR || c === UNDERSCORE || c === TILDE) && previous !== c) runs += 1;
    previous = c;
  }
  return runs;
}

/** The marks of a line that its paragraph matches against each other: runs of delimiters and backticks, and brackets. */
function inlineMarks(line: string, from: number): number {
  let marks = 0;
  let previous = -1;
  for (let i = from; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === OPEN_BRACKET || c === CLOSE_BRACKET) marks += 1;
    else if ((c === STAR || c === UNDERSCORE || c === TILDE || c === BACKTICK) && previous !== c) marks += 1;
    previous = c;
  }
  return marks;
}

/**
 * Where a block's paragraphs start, line by line, told roughly as the parser
 * finds them: at a blank line, a list item that may start there, a heading,
 * and each row of a table.
 */
class Paragraphs {
  private marks = 0;
  private afterBlank = true;
  private inList = false;
  private inTable = false;
  /** The cells of the line before, when it could be a table's header. */
  private header = 0;

  /** The marks of the paragraph so far, with the line whose content starts at `at`. */
  next(line: string, at: number, items: number, interrupts: boolean, cells: number): number {
    const content = at === 0 ? line : line.slice(at);
    if (content.trim() === "") {
      this.end();
      this.afterBlank = true;
      return 0;
    }
    if (items > 0 && (interrupts || this.inList || this.afterBlank)) {
      this.inList = true;
      this.end();
    } else if (items === 0 && this.afterBlank && line[0] !== " " && line[0] !== "\t") this.inList = false;
    if (!this.inTable && cells > 0 && cells === this.header && DELIMITER_ROW.test(content)) this.inTable = true;
    this.header = this.inTable ? 0 : cells;
    this.afterBlank = false;
    const alone = this.inTable || HEADING.test(content);
    if (alone) this.marks = 0;
    this.marks += inlineMarks(line, at);
    const marks = this.marks;
    if (alone) this.marks = 0;
    return marks;
  }

  /** The paragraph ends here: a blank line, or fenced code. */
  end(): void {
    this.marks = 0;
    this.inTable = false;
    this.header = 0;
  }
}

const HEADING = /^#{1,6}(?:[ \t]|$)/;

// A table's delimiter row: cells of dashes, each with a colon at either end or none.
const DELIMITER_ROW = /^\|?[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/** The cells a table row would have: one more than its pipes, less those at its ends. */
function cellsOf(line: string): number {
  let pipes = 0;
  for (let i = line.indexOf("|"); i >= 0; i = line.indexOf("|", i + 1)) pipes += 1;
  if (pipes === 0) return 0;
  const row = line.trim();
  return pipes + 1 - (row.startsWith("|") ? 1 : 0) - (row.endsWith("|") ? 1 : 0);
}

/** A block's work so far, taken in line by line. */
class BlockScan {
  private inline = 0;
  private containerLines = 0;
  private listItems = 0;
  private tableCells = 0;
  private runs = 0;
  private fence: string | null = null;
  private paragraph = new Paragraphs();

  constructor(private readonly inlineUnits: number) {}

  /** Takes in the block's next line: whether the block is still within bounds. */
  line(line: string): boolean {
    const { at, containers, columns, items, interrupts } = prefixOf(line);
    // Fenced code, also inside quotes and list items, is drawn as it is written.
    const marks = line.startsWith("```", at) || line.startsWith("~~~", at) ? FENCE.exec(line.slice(at))?.[1] : undefined;
    const fence = this.fence;
    if (fence !== null) {
      if (marks !== undefined && marks[0] === fence[0] && marks.length >= fence.length && line.slice(at + marks.length).trim() === "") this.fence = null;
      return true;
    }
    if (marks !== undefined) {
      this.fence = marks;
      this.paragraph.end();
      return true;
    }
    this.inline += line.length + 1;
    if (this.inline > this.inlineUnits) return false;
    // Each list level takes at least two columns of indentation.
    const depth = containers + Math.floor(columns / 2);
    if (depth > MAX_NESTING) return false;
    this.containerLines += depth;
    this.listItems += containers;
    const cells = cellsOf(line);
    this.tableCells += cells;
    this.runs += delimiterRuns(line);
    if (this.paragraph.next(line, at, items, interrupts, cells) > PARAGRAPH_MARKS) return false;
    const share =
      this.containerLines / BLOCK_BUDGET.containerLines +
      this.listItems / BLOCK_BUDGET.listItems +
      this.tableCells / BLOCK_BUDGET.tableCells +
      this.runs / BLOCK_BUDGET.delimiterRuns;
    return share <= 1;
  }

  copy(): BlockScan {
    const copy = Object.assign(new BlockScan(this.inlineUnits), this);
    copy.paragraph = Object.assign(new Paragraphs(), this.paragraph);
    return copy;
  }
}

/**
 * Whether the block is drawn as Markdown: its nesting and its work are within
 * bounds, and it has at most `inlineUnits` code units outside fenced code.
 * Lines of fenced code count as text.
 */
export function drawnAsMarkdown(block: string, inlineUnits: number = BLOCK_BUDGET.codeUnits): boolean {
  if (block.length > BLOCK_BUDGET.codeUnits) return false;
  const scan = new BlockScan(inlineUnits);
  for (let start = 0; start <= block.length; ) {
    let end = block.indexOf("\n", start);
    if (end < 0) end = block.length;
    if (!scan.line(block.slice(start, end))) return false;
    start = end + 1;
  }
  return true;
}

/**
 * The block as it is drawn when it is past the bounds: its text, with no line
 * indented deeper than the deepest nesting drawn; a text that starts after
 * its first line's indentation (not `atLineStart`) keeps that line as it is.
 */
export function flatText(block: string, atLineStart = true): string {
  const deepest = 2 * MAX_NESTING;
  const parts = [];
  let kept = 0;
  let start = 0;
  if (!atLineStart) {
    start = block.indexOf("\n") + 1;
    if (start === 0) return block;
  }
  while (start < block.length) {
    let end = block.indexOf("\n", start);
    if (end < 0) end = block.length;
    let indent = start;
    while (indent < end && (block[indent] === " " || block[indent] === "\t")) indent += 1;
    if (indent - start > deepest) {
      parts.push(block.slice(kept, start + deepest));
      kept = indent;
    }
    start = end + 1;
  }
  if (kept === 0) return block;
  parts.push(block.slice(kept));
  return parts.join("");
}

const blankOnly = (text: string, from: number) => {
  for (let i = from; i < text.length; i++) if (text[i] !== " " && text[i] !== "\t") return false;
  return true;
};

/**
 * The flat text of a block that grows as a reply's open block does: while
 * each text starts with the one before, only what was added is looked at (and
 * the last line again while it is all indentation).
 */
export class GrowingFlat {
  private text = "";
  private flat = "";
  /** Whether any indentation was cut: until then the flat text is the text itself, not a copy. */
  private cut = false;
  /** Where the last line starts, in the text and in the flat text. */
  private lineStart = 0;
  private flatLineStart = 0;

  of(text: string): string {
    if (text === this.text) return this.flat;
    if (!(text.length > this.text.length && text.startsWith(this.text))) {
      this.text = "";
      this.flat = "";
      this.cut = false;
      this.lineStart = 0;
      this.flatLineStart = 0;
    }
    const added = text.slice(this.text.length);
    const again = blankOnly(this.text, this.lineStart);
    const source = again ? text.slice(this.lineStart) : added;
    const flat = flatText(source, again);
    if (!this.cut && flat.length === source.length) this.flat = text;
    else {
      this.cut = true;
      this.flat = again ? this.flat.slice(0, this.flatLineStart) + flat : this.flat + flat;
    }
    const lastBreak = added.lastIndexOf("\n");
    if (lastBreak >= 0) {
      this.lineStart = this.text.length + lastBreak + 1;
      this.flatLineStart = this.cut ? this.flat.lastIndexOf("\n") + 1 : this.lineStart;
    }
    this.text = text;
    return this.flat;
  }
}

/**
 * Whether a block that grows as a reply's open block does is drawn as
 * Markdown, each look taking in only the lines added since the one before
 * (and the last line, which may still grow). Once past the bounds it is drawn
 * as its text until it ends, even should its last line, grown, no longer be.
 */
export class GrowingBounds {
  private text = "";
  /** Code units of the text in the whole lines the scan took in. */
  private lines = 0;
  private scan: BlockScan;
  private past = false;

  constructor(private readonly inlineUnits: number = BLOCK_BUDGET.codeUnits) {
    this.scan = new BlockScan(inlineUnits);
  }

  drawnAsMarkdown(text: string): boolean {
    if (!(text.length >= this.text.length && text.startsWith(this.text))) {
      this.scan = new BlockScan(this.inlineUnits);
      this.lines = 0;
      this.past = false;
    }
    this.text = text;
    if (this.past) return false;
    this.past = !this.within(text);
    return !this.past;
  }

  private within(text: string): boolean {
    if (text.length > BLOCK_BUDGET.codeUnits) return false;
    for (let end = text.indexOf("\n", this.lines); end >= 0; end = text.indexOf("\n", this.lines)) {
      if (!this.scan.line(text.slice(this.lines, end))) return false;
      this.lines = end + 1;
    }
    return this.scan.copy().line(text.slice(this.lines));
  }
}
