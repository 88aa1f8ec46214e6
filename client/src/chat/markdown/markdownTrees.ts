// Markdown blocks parsed in a worker ahead of their drawing: the page then
// only turns a ready tree into elements. Without a worker nothing is ready
// and the blocks are parsed where they are drawn, as before.
//
// A reply seals a block every few events; they may go to the worker in
// batches, as one message costs the page about what a short block's parse does.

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

export class MarkdownTrees {
  private readonly ready = new Map<string, Root>();
  private readyUnits = 0;
  private readonly asked = new Set<string>();
  private batch: string[] = [];
  private sending = 0;
  private due = 0;
  private worker: Worker | null | undefined;
  private readonly readyListeners = new Set<() => void>();

  constructor(private readonly limit = READY_CODE_UNITS) {}

  /** Starts parsing the text off the page's thread within `wait` ms, unless that is already under way or it is drawn as text. */
  request(text: string, wait = 0): void {
    if (this.asked.has(text) || this.ready.has(text) || !drawnAsMarkdown(text)) return;
    if (this.start() === null) return;
    this.asked.add(text);
    this.batch.push(text);
    const due = performance.now() + wait;
    if (this.sending !== 0 && due >= this.due) return;
    window.clearTimeout(this.sending);
    this.due = due;
    this.sending = window.setTimeout(this.send, wait);
  }

  private readonly send = (): void => {
    this.sending = 0;
    const texts = this.batch;
    this.batch = [];
    // A worker that failed meanwhile is gone, and so is what it was asked.
    if (texts.length > 0) this.worker?.postMessage({ texts } satisfies TreeRequest);
  };

  has(text: string): boolean {
    return this.ready.has(text);
  }

  /** Whether the text's tree is on its way: asked of a worker that has not answered it yet. */
  coming(text: string): boolean {
    return this.asked.has(text);
  }

  /** Hears each answer of the worker once its trees are ready. */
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
    this.asked.clear();
    this.batch = [];
    window.clearTimeout(this.sending);
    this.sending = 0;
  }

  /** Ends the worker; a later request starts another. */
  dispose(): void {
    this.clear();
    this.worker?.terminate();
    this.worker = undefined;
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
      for (const { text, tree } of event.data.trees) if (this.asked.delete(text)) this.keep(text, tree);
      for (const listener of this.readyListeners) listener();
    };
    // A worker that cannot run leaves every block to the page's own parse.
    this.worker.onerror = () => {
      this.worker?.terminate();
      this.worker = null;
      this.asked.clear();
    };
    return this.worker;
  }
}
