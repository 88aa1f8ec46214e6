// Markdown blocks parsed in a worker ahead of their drawing: the page then
// only turns a ready tree into elements. Without a worker nothing is ready
// and the blocks are parsed where they are drawn, as before.
//
// A reply seals a block every few events; they go to the worker in batches,
// as one message costs the page about what a short block's parse does. One
// batch is in the worker at a time: the others wait here, where those wanted
// only for the stored answer can still be passed over for newer ones.

import type { Root } from "hast";
import { drawnAsMarkdown } from "./markdownLimits";
import type { TreeAnswer, TreeRequest } from "./markdownTree";

/** How long a text wanted only for the stored answer waits for others to share its message to the worker. */
export const BATCH_MS = 50;

/**
 * Code units of the texts whose trees wait to be drawn, those that came last:
 * a few parts of a long answer. The trees of a long answer far from the view
 * would otherwise take many times the memory of its text.
 */
export const READY_CODE_UNITS = 256_000;

/**
 * The most code units one message to the worker asks for (a single longer
 * text goes alone): what is still in the worker when a reply ends is then
 * about this much, and the stored answer's last blocks are ready soon after.
 */
export const BATCH_CODE_UNITS = 16_384;

/**
 * How long a batch may be in the worker before the worker is taken for hung
 * and the page parses every block itself: many times what the longest batch
 * takes on a busy machine. Blocks wait for their trees drawn as text.
 */
export const HUNG_MS = 3_000;

export class MarkdownTrees {
  private readonly ready = new Map<string, Root>();
  private readyUnits = 0;
  /** Texts asked for, queued or in the worker. */
  private readonly asked = new Set<string>();
  /** Texts wanted when drawn next, first asked first sent. */
  private urgent: string[] = [];
  /**
   * Texts wanted only for the stored answer, newest last: the newest go first,
   * as a reply ends at them, and those past `limit` behind the newest are
   * forgotten, as their trees would not be kept.
   */
  private later: string[] = [];
  private readonly inLater = new Set<string>();
  private laterUnits = 0;
  private inWorker = false;
  private sending = 0;
  private due = 0;
  private hung = 0;
  private worker: Worker | null | undefined;
  private readonly readyListeners = new Set<() => void>();

  constructor(private readonly limit = READY_CODE_UNITS) {}

  /**
   * Starts parsing the text off the page's thread, unless that is already under
   * way or it is drawn as text; a `wait` of more than 0 ms says it is wanted
   * only for the stored answer, and may share a message with others that come within it.
   */
  request(text: string, wait = 0): void {
    if (this.inLater.has(text) && wait === 0) this.dropLater(text);
    else if (this.asked.has(text) || this.ready.has(text) || !drawnAsMarkdown(text)) return;
    if (this.start() === null) return;
    this.asked.add(text);
    if (wait > 0) this.queueLater(text);
    else this.urgent.push(text);
    if (this.inWorker) return;
    const due = performance.now() + wait;
    if (this.sending !== 0 && due >= this.due) return;
    window.clearTimeout(this.sending);
    this.due = due;
    this.sending = window.setTimeout(this.send, wait);
  }

  private queueLater(text: string): void {
    this.later.push(text);
    this.inLater.add(text);
    this.laterUnits += text.length;
    let passed = 0;
    while (this.laterUnits > this.limit && passed < this.later.length - 1) {
      const oldest = this.later[passed++];
      this.laterUnits -= oldest.length;
      this.inLater.delete(oldest);
      this.asked.delete(oldest);
    }
    if (passed > 0) this.later = this.later.slice(passed);
  }

  /** Takes a text out of those wanted only for the stored answer (it is wanted sooner now). */
  private dropLater(text: string): void {
    this.later.splice(this.later.lastIndexOf(text), 1);
    this.inLater.delete(text);
    this.laterUnits -= text.length;
  }

  /** The next batch: the urgent texts in order, then the newest of the others, up to `BATCH_CODE_UNITS`. */
  private nextBatch(): string[] {
    const texts: string[] = [];
    let units = 0;
    const take = (text: string): boolean => {
      if (texts.length > 0 && units + text.length > BATCH_CODE_UNITS) return false;
      texts.push(text);
      units += text.length;
      return true;
    };
    let taken = 0;
    while (taken < this.urgent.length && take(this.urgent[taken])) taken += 1;
    this.urgent = this.urgent.slice(taken);
    while (this.later.length > 0 && take(this.later[this.later.length - 1])) this.dropLater(this.later[this.later.length - 1]);
    return texts;
  }

  private readonly send = (): void => {
    this.sending = 0;
    // A worker that failed meanwhile is gone, and so is what it was asked.
    if (this.inWorker || !this.worker) return;
    const texts = this.nextBatch();
    if (texts.length === 0) return;
    this.inWorker = true;
    this.worker.postMessage({ texts } satisfies TreeRequest);
    this.hung = window.setTimeout(this.fail, HUNG_MS);
  };

  /** Gives up a worker that failed or hung: every block is left to the page's own parse. */
  private readonly fail = (): void => {
    this.worker?.terminate();
    this.worker = null;
    this.stop();
    this.forgetAsked();
    this.tell();
  };

  private stop(): void {
    this.inWorker = false;
    window.clearTimeout(this.hung);
    this.hung = 0;
  }

  private tell(): void {
    for (const listener of this.readyListeners) listener();
  }

  has(text: string): boolean {
    return this.ready.has(text);
  }

  /** Whether the text's tree is on its way: asked of a worker that has not answered it yet. */
  coming(text: string): boolean {
    return this.asked.has(text);
  }

  /** Hears each answer of the worker once its trees are ready, and the worker's failure. */
  watch(listener: () => void): () => void {
    this.readyListeners.add(listener);
    return () => this.readyListeners.delete(listener);
  }

  /** The ready tree of the text, handed over once: the drawn elements are kept instead. */
  take(text: string): Root | undefined {
    const tree = this.ready.get(text);
    if (tree !== undefined) {
      this.ready.delete(text);
      this.readyUnits -= text.length;
    }
    return tree;
  }

  private keep(text: string, tree: Root): void {
    this.ready.set(text, tree);
    this.readyUnits += text.length;
    for (const oldest of this.ready.keys()) {
      if (this.readyUnits <= this.limit) break;
      this.take(oldest);
    }
  }

  /** Forgets every tree, ready or asked for (another chat is on screen). */
  clear(): void {
    this.ready.clear();
    this.readyUnits = 0;
    this.forgetAsked();
  }

  private forgetAsked(): void {
    this.asked.clear();
    this.urgent = [];
    this.later = [];
    this.inLater.clear();
    this.laterUnits = 0;
    window.clearTimeout(this.sending);
    this.sending = 0;
  }

  /** Ends the worker; a later request starts another. */
  dispose(): void {
    this.clear();
    this.worker?.terminate();
    this.worker = undefined;
    this.stop();
  }

  private start(): Worker | null {
    if (this.worker !== undefined) return this.worker;
    try {
      this.worker = new Worker(new URL("./markdownWorker.ts", import.meta.url), { type: "module" });
    } catch {
      this.worker = null;
      return null;
    }
    this.worker.onmessage = (event: MessageEvent<TreeAnswer>) => {
      this.stop();
      for (const { text, tree } of event.data.trees) if (this.asked.delete(text)) this.keep(text, tree);
      // What came meanwhile has waited a round trip already.
      this.send();
      this.tell();
    };
    this.worker.onerror = this.fail;
    return this.worker;
  }
}
