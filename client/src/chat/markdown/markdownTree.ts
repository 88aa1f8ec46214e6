// The HTML syntax tree of agent Markdown exactly as the renderer builds it
// before drawing (CommonMark with the GitHub extensions, raw HTML kept for the
// renderer to show as text), so that a tree made elsewhere can stand in for
// the renderer's own parse and conversion.

import type { Root } from "hast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";

const pipeline = unified().use(remarkParse).use(remarkGfm).use(remarkRehype, { allowDangerousHtml: true });

interface Positioned {
  position?: unknown;
  children?: Positioned[];
}

// Where each node came from in the text is not drawn, and it made up most of
// what a tree costs the page to take over from the worker.
function withoutPositions(node: Positioned): void {
  delete node.position;
  if (node.children !== undefined) for (const child of node.children) withoutPositions(child);
}

export function parseTree(text: string): Root {
  const tree = pipeline.runSync(pipeline.parse(text));
  withoutPositions(tree);
  return tree;
}

/** What the page asks of the parsing worker, and what it answers. */
export interface TreeRequest {
  texts: string[];
}
export interface TreeAnswer {
  trees: { text: string; tree: Root }[];
}
