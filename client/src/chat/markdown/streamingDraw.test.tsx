import { renderToStaticMarkup } from "react-dom/server";
import { expect, test } from "vitest";
import { GrowingReply, replyText } from "../growingReply";
import type { ReplyText } from "../reply/replyRun";
import { MarkdownBody, MarkdownCache, MarkdownCacheContext } from "./Markdown";
import { markdownBlocks } from "./streamSegments";

/** A cache whose worker is still parsing the given blocks. */
function cacheParsing(blocks: string[]): MarkdownCache {
  const cache = new MarkdownCache();
  cache.trees.coming = (text: string) => blocks.includes(text);
  return cache;
}

function draw(text: string | ReplyText, cache = new MarkdownCache()): string {
  return renderToStaticMarkup(
    <MarkdownCacheContext.Provider value={cache}>
      {typeof text === "string" ? <MarkdownBody text={text} /> : <GrowingReply text={text} />}
    </MarkdownCacheContext.Provider>,
  );
}

/** A part of a long stored answer. */
function drawPart(blocks: readonly string[], cache: MarkdownCache): string {
  return renderToStaticMarkup(
    <MarkdownCacheContext.Provider value={cache}>
      <MarkdownBody text={blocks} untilParsed />
    </MarkdownCacheContext.Provider>,
  );
}

test("a growing reply draws a finished block as its text while the worker parses it, and as Markdown once its tree is there", () => {
  const paragraph = (word: string) => `**${word}** ` + "слово ".repeat(100);
  const text = [paragraph("первый"), paragraph("второй"), "хвост *открытого*\n"].join("\n\n");
  const [first, second] = markdownBlocks(text);
  expect(second).toContain("второй");
  const parsing = draw(replyText(text), cacheParsing([second]));
  expect(parsing).toContain("<strong>первый</strong>");
  expect(parsing).toContain("**второй**");
  expect(parsing).toContain("<em>открытого</em>");
  expect(draw(replyText(text), cacheParsing([first]))).toContain("<strong>второй</strong>");
  // The stored answer waits for no worker; a part of a long one does, as several come on the page at once.
  expect(draw(text, cacheParsing([second]))).toContain("<strong>второй</strong>");
  const part = drawPart(markdownBlocks(text), cacheParsing([second]));
  expect(part).toContain("**второй**");
  expect(part).toContain("<strong>первый</strong>");
  expect(part).toContain("<em>открытого</em>");
});

test("a block already drawn is drawn from the cache, though its tree is asked for again", () => {
  const text = "**жирный** текст\n";
  const cache = cacheParsing([text]);
  cache.set(text, <p>уже нарисован</p>);
  expect(drawPart([text], cache)).toContain("уже нарисован");
});
