import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { parseTree, type TreeAnswer, type TreeRequest } from "./markdownTree";
import { BATCH_CODE_UNITS, BATCH_MS, HUNG_MS, MarkdownTrees } from "./markdownTrees";

/** The worker's part, played here: it holds what it was sent until the test lets it answer (sooner than it is taken for hung). */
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
  vi.advanceTimersByTime(BATCH_MS);
  const worker = HeldWorker.made[0];
  expect(worker.sent).toEqual([[a]]);
  trees.request(b, 50);
  trees.request(c, 50);
  trees.request(d);
  vi.advanceTimersByTime(BATCH_MS);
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
  vi.advanceTimersByTime(BATCH_MS);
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
  vi.advanceTimersByTime(BATCH_MS);
  const worker = HeldWorker.made[0];
  expect(worker.sent[0]).toEqual([long]);
  worker.answer();
  expect(worker.sent[1]).toEqual(small.slice(0, 3));
  worker.answer();
  expect(worker.sent[2]).toEqual(small.slice(3));
});

test("a worker that does not answer a batch in time is given up: what was asked is told gone and the page parses every block itself", () => {
  const trees = new MarkdownTrees(10_000);
  const told = vi.fn();
  trees.watch(told);
  const [a, b, c] = ["a", "b", "c"].map((name) => block(name));
  trees.request(a);
  vi.advanceTimersByTime(0);
  const worker = HeldWorker.made[0];
  // A worker that answers in time keeps its place, however long it works in all.
  vi.advanceTimersByTime(HUNG_MS - 1);
  trees.request(b);
  worker.answer();
  expect(told).toHaveBeenCalledTimes(1);
  expect(worker.sent).toEqual([[a], [b]]);
  vi.advanceTimersByTime(HUNG_MS - 1);
  expect(trees.coming(b)).toBe(true);
  vi.advanceTimersByTime(1);
  expect(told).toHaveBeenCalledTimes(2);
  expect(trees.coming(b)).toBe(false);
  expect(trees.has(a)).toBe(true);
  // No other worker is started, nor anything asked.
  trees.request(c);
  vi.runAllTimers();
  expect(trees.coming(c)).toBe(false);
  expect(HeldWorker.made).toHaveLength(1);
});
