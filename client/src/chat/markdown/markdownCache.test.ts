import { createElement } from "react";
import { expect, test } from "vitest";
import { MarkdownCache } from "./Markdown";

const element = (text: string) => createElement("p", null, text);

test("the parse cache keeps the blocks drawn last within its bound, a block drawn again counting as last", () => {
  const cache = new MarkdownCache(10);
  for (const text of ["aaaa", "bbbb"]) cache.set(text, element(text));
  expect(cache.get("aaaa")).toBeDefined();
  // Past the bound the block drawn longest ago goes: "bbbb", as "aaaa" was just drawn again.
  cache.set("cccc", element("cccc"));
  expect(["aaaa", "bbbb", "cccc"].map((text) => cache.get(text) !== undefined)).toEqual([true, false, true]);
  // The same block set again is counted once.
  cache.set("cccc", element("cccc"));
  expect(cache.get("aaaa")).toBeDefined();
  // A block larger than the bound is not kept, and takes nothing else with it that fits.
  cache.set("x".repeat(11), element("x"));
  expect(cache.get("x".repeat(11))).toBeUndefined();
  expect(["aaaa", "cccc"].map((text) => cache.get(text) !== undefined)).toEqual([true, true]);
});
