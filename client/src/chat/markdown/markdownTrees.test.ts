import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { parseTree, type TreeAnswer, type TreeRequest } from "./markdownTree";
import { BATCH_CODE_UNITS, MarkdownTrees } from "./markdownTrees";

/** The worker's part, played here: it holds what it was sent until the test lets it answer. */
class HeldWorker {
  static made: HeldWorker[] = [];
  onmessage: ((event: { data: TreeAnswer }) => void) | null = null;
  onerror: (() => void) | null = null;
  sent: string[][] = [];
  constructor() {
    HeldWorker.made.push(this);
  }
  postMessage(request: TreeRequest) {
    this.sent.push(request.texts);
  }
  answer() {
    const texts = this.sent.at(-1) ?? [];
    this.onmessage?.({ data: { trees: texts.map((text) => ({ text, tree: parseTree(text) })) } });
  }
  terminate() {}
}

beforeEach(() => {
  HeldWorker.made = [];
  vi.useFakeTimers();
  vi.stubGlobal("Worker", HeldWorker);
  vi.stubGlobal("window", globalThis);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const block = (name: string, units = 100) => `**${name}** ` + "x".repeat(units - name.length - 5);

test("one batch is in the worker at a time; what waits goes next, the blocks wanted now first and then the newest others", () => {
  const trees = new MarkdownTrees(10_000);
  const [a, b, c, d] = ["a", "b", "c", "d"].map((name) => block(name));
  trees.request(a, 50);
  vi.runAllTimers();
  const worker = HeldWorker.made[0];
  expect(worker.sent).toEqual([[a]]);
  trees.request(b, 50);
  trees.request(c, 50);
  trees.request(d);
  vi.runAllTimers();
  // Nothing more goes while the worker holds a batch.
  expect(worker.sent).toHaveLength(1);
  expect([a, b, c, d].map((text) => trees.coming(text))).toEqual([true, true, true, true]);
  worker.answer();
  expect(trees.has(a)).toBe(true);
  expect(worker.sent[1]).toEqual([d, c, b]);
});

test("blocks wanted only for the stored answer are passed over once newer ones fill what is kept, and a block wanted now goes ahead of them", () => {
  const trees = new MarkdownTrees(300);
  const blocks = ["a", "b", "c", "d", "e", "f"].map((name) => block(name));
  trees.request(blocks[0], 50);
  vi.runAllTimers();
  for (const text of blocks.slice(1)) trees.request(text, 50);
  // Three of the five that wait fit the 300 code units kept: the two oldest are not asked any more.
  expect(blocks.map((text) => trees.coming(text))).toEqual([true, false, false, true, true, true]);
  trees.request(blocks[3]);
  const worker = HeldWorker.made[0];
  worker.answer();
  expect(worker.sent[1]).toEqual([blocks[3], blocks[5], blocks[4]]);
  // A block passed over is asked again when wanted.
  trees.request(blocks[1]);
  worker.answer();
  expect(worker.sent[2]).toEqual([blocks[1]]);
});

test("a batch holds about BATCH_CODE_UNITS, a longer block alone", () => {
  const trees = new MarkdownTrees(1_000_000);
  const third = Math.floor(BATCH_CODE_UNITS / 3);
  const small = ["a", "b", "c", "d"].map((name) => block(name, third));
  const long = block("long", BATCH_CODE_UNITS * 2);
  trees.request(long);
  for (const text of small) trees.request(text);
  vi.runAllTimers();
  const worker = HeldWorker.made[0];
  expect(worker.sent[0]).toEqual([long]);
  worker.answer();
  expect(worker.sent[1]).toEqual(small.slice(0, 3));
  worker.answer();
  expect(worker.sent[2]).toEqual(small.slice(3));
});
