// Markdown blocks parsed in a worker ahead of their drawing: the page then
// only turns a ready tree into elements. Without a worker nothing is ready
// and the blocks are parsed where they are drawn, as before.

import type { Root } from "mdast";
import type { TreeAnswer } from "./markdownTree";

export class MarkdownTrees {
  private readonly ready = new Map<string, Root>();
  private readonly asked = new Set<string>();
  private worker: Worker | null | undefined;

  /** Starts parsing the text off the page's thread, unless that is already under way. */
  request(text: string): void {
    if (this.asked.has(text) || this.ready.has(text)) return;
    const worker = this.start();
    if (worker === null) return;
    this.asked.add(text);
    worker.postMessage({ text });
  }

  has(text: string): boolean {
    return this.ready.has(text);
  }

  /** The ready tree of the text, handed over once: the drawn elements are kept instead. */
  take(text: string): Root | undefined {
    const tree = this.ready.get(text);
    this.ready.delete(text);
    return tree;
  }

  /** Forgets every tree, ready or asked for (another chat is on screen). */
  clear(): void {
    this.ready.clear();
    this.asked.clear();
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
      const { text, tree } = event.data;
      if (!this.asked.delete(text)) return;
      this.ready.set(text, tree);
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
