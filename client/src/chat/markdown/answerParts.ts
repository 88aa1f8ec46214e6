// A long stored answer is drawn as several rows of the message list, so that
// only the parts near the view are on the page: one answer of a few MB drawn
// whole took hundreds of MB of the page's memory and froze it while laid out.

import { drawnAsMarkdown, flatText } from "./markdownLimits";
import { markdownBlocks } from "./streamSegments";
import { textPieces } from "./TextBlock";

/**
 * Code units of one part of a long answer: a screen or two. The list gives a
 * row it has not measured yet the height of a short message, so it puts as
 * many parts on the page as short messages would fill the view with, before
 * it learns how tall they are.
 */
export const PART_CODE_UNITS = 8_192;
/** An answer up to this long is drawn in one piece. */
export const WHOLE_UP_TO = 131_072;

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

/**
 * The parts a stored answer is drawn in: whole blocks of about
 * `PART_CODE_UNITS` together, and a long block drawn as text in pieces of
 * whole lines of that size. A block is never split otherwise, so each part
 * draws as it would within the whole answer.
 */
export function answerParts(text: string, size = PART_CODE_UNITS, wholeUpTo = WHOLE_UP_TO): AnswerPart[] {
  if (text.length <= wholeUpTo) return [{ blocks: storedBlocks(text) }];
  const parts: AnswerPart[] = [];
  let blocks: string[] = [];
  let units = 0;
  const close = () => {
    if (blocks.length > 0) parts.push({ blocks });
    blocks = [];
    units = 0;
  };
  for (const block of storedBlocks(text)) {
    if (block.length > size && !drawnAsMarkdown(block)) {
      close();
      for (const flat of textPieces(flatText(block), size)) parts.push({ flat });
      continue;
    }
    blocks.push(block);
    units += block.length;
    if (units >= size) close();
  }
  close();
  return parts;
}
