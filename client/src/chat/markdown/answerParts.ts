// An answer is drawn as several rows of the message list, so that only the
// parts near the view are on the page: one answer of a few MB drawn whole took
// hundreds of MB of the page's memory and froze it while laid out, and a reply
// drawn as one row had the engine lay out more of it after each draw the
// longer it grew. A reply is split as its stored answer will be, so that the
// stored answer takes over the reply's rows as they are.

import type { ReplyText } from "../reply/replyRun";
import { drawnAsMarkdown, flatText } from "./markdownLimits";
import { ReplyBlocks } from "./replyBlocks";
import { markdownBlocks } from "./streamSegments";
import { growingText, textPieces, type BlockAsText } from "./TextBlock";

/**
 * Code units of one part of an answer: a screen or two. The list gives a row
 * it has not measured yet the height of a short message, so it puts as many
 * parts on the page as short messages would fill the view with, before it
 * learns how tall they are.
 */
export const PART_CODE_UNITS = 8_192;

/** One part of an answer: Markdown blocks, or a piece of a block drawn as text. */
export type AnswerPart = { blocks: readonly string[] } | { flat: string };

// Link reference and footnote definitions reach across blocks.
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;

/** The blocks a stored text is drawn in: one when a definition reaches across blocks. */
export function storedBlocks(text: string): string[] {
  return DEFINITION.test(text) ? [text] : markdownBlocks(text);
}

/** The text of a part as it was written, for its drawing as text should it fail. */
export function partText(part: AnswerPart): string {
  return "flat" in part ? part.flat : part.blocks.join("");
}

/** Blocks gathered into parts so far: the parts closed, and the blocks of the open last one. */
interface Gathered {
  closed: readonly AnswerPart[];
  blocks: readonly string[];
  units: number;
}

const nothingGathered: Gathered = { closed: [], blocks: [], units: 0 };

const storedText: BlockAsText = { past: (block) => !drawnAsMarkdown(block), pieces: (block, size) => textPieces(flatText(block), size) };

/**
 * The parts with one more block: whole blocks of about `size` together, and
 * a long block drawn as text in pieces of whole lines of that size. A block
 * is never split otherwise, so each part draws as it would within the whole
 * answer. A closed part stays the same object as blocks are added.
 */
function gather(gathered: Gathered, block: string, size: number, asText = storedText): Gathered {
  if (block.length > size && asText.past(block)) {
    const closed = [...gathered.closed];
    if (gathered.blocks.length > 0) closed.push({ blocks: gathered.blocks });
    for (const flat of asText.pieces(block, size)) closed.push({ flat });
    return { closed, blocks: [], units: 0 };
  }
  const blocks = [...gathered.blocks, block];
  const units = gathered.units + block.length;
  if (units >= size) return { closed: [...gathered.closed, { blocks }], blocks: [], units: 0 };
  return { closed: gathered.closed, blocks, units };
}

function partsOf({ closed, blocks }: Gathered): AnswerPart[] {
  return blocks.length > 0 ? [...closed, { blocks }] : [...closed];
}

/** The parts a stored answer is drawn in; one for an answer of up to `size` code units. */
export function answerParts(text: string, size = PART_CODE_UNITS): AnswerPart[] {
  let gathered = nothingGathered;
  for (const block of storedBlocks(text)) gathered = gather(gathered, block, size);
  return partsOf(gathered);
}

/** The parts of the finished blocks of one split of a reply text. */
interface GatheredSplit {
  pieces: readonly string[];
  sealed: number;
  gathered: Gathered;
}

/**
 * The parts of a growing reply, for each text of it as it is drawn: those of
 * its finished blocks, as its stored answer has them, and its open last block
 * in the last part, as the answer would be stored if it ended there. Each new
 * text is split from what an earlier one left, so a frame costs what is new
 * and the open block, not the whole reply; the parts closed stay the same
 * objects.
 */
export class ReplyParts {
  private gatheredSplits: readonly GatheredSplit[] = [];
  private last: { text: ReplyText; parts: readonly AnswerPart[] } | null = null;
  /** The open last block grows from one draw to the next: only what was added to it is looked at. */
  private readonly tail: BlockAsText;

  /** `blocks` splits the reply's text: the parse-ahead's, fed as the text arrives, or one fed with each frame's text. */
  constructor(
    private readonly size = PART_CODE_UNITS,
    private readonly blocks = new ReplyBlocks(),
  ) {
    this.tail = growingText(size);
  }

  of(text: ReplyText): readonly AnswerPart[] {
    if (this.last?.text === text) return this.last.parts;
    const { blocks, count, tail } = this.blocks.at(text);
    // A draw given up halfway may have gathered more blocks than this one has.
    let from: GatheredSplit | undefined;
    for (const known of this.gatheredSplits) {
      if (known.pieces === text.pieces && known.sealed <= count && (from === undefined || known.sealed > from.sealed)) from = known;
    }
    let gathered = from?.gathered ?? nothingGathered;
    for (let i = from?.sealed ?? 0; i < count; i++) gathered = gather(gathered, blocks[i], this.size);
    if (from?.sealed !== count) this.gatheredSplits = [...this.gatheredSplits.slice(-2), { pieces: text.pieces, sealed: count, gathered }];
    const parts = text.count === 0 ? [] : partsOf(gather(gathered, tail, this.size, this.tail));
    this.last = { text, parts };
    return parts;
  }
}
