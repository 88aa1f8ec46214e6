import { expect, test } from "vitest";
import { messageFontPx, parseChatPrefs } from "./chatPrefs";

const defaults = { autoscroll: true, streamMarkdown: false, fontScalePct: 100 };

test.each([
  ["nothing stored", null, defaults],
  ["text that is not JSON", "{oops", defaults],
  ["JSON null", "null", defaults],
  ["a JSON number", "5", { ...defaults }],
  ["only streamMarkdown true", '{"streamMarkdown":true}', { ...defaults, streamMarkdown: true }],
  ["autoscroll as a text", '{"autoscroll":"no"}', defaults],
  ["autoscroll exactly false", '{"autoscroll":false}', { ...defaults, autoscroll: false }],
  ["autoscroll 0", '{"autoscroll":0}', defaults],
  ["streamMarkdown a non-zero number", '{"streamMarkdown":2}', { ...defaults, streamMarkdown: true }],
  ["streamMarkdown a non-empty text", '{"streamMarkdown":"false"}', { ...defaults, streamMarkdown: true }],
  ["streamMarkdown an empty text", '{"streamMarkdown":""}', defaults],
  ["streamMarkdown an object", '{"streamMarkdown":{}}', defaults],
  ["fontScalePct 200", '{"fontScalePct":200}', defaults],
  ["fontScalePct as a numeric text", '{"fontScalePct":"110"}', defaults],
  ["fontScalePct at the lower bound", '{"fontScalePct":85}', { ...defaults, fontScalePct: 85 }],
  ["fontScalePct at the upper bound", '{"fontScalePct":130}', { ...defaults, fontScalePct: 130 }],
  ["fontScalePct just below", '{"fontScalePct":84.9}', defaults],
  ["fontScalePct a fraction inside", '{"fontScalePct":99.5}', { ...defaults, fontScalePct: 99.5 }],
])("%s", (_name, stored, expected) => {
  expect(parseChatPrefs(stored)).toEqual(expected);
});

test.each([
  [85, 11.9],
  [100, 14],
  [130, 18.2],
])("a scale of %i%% gives %f px", (pct, px) => {
  expect(messageFontPx(pct)).toBeCloseTo(px, 10);
});
