// The syntax tree of agent Markdown exactly as the renderer's own parser
// builds it (CommonMark with the GitHub extensions), so that a tree parsed
// elsewhere can stand in for the renderer's parse.

import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

const parser = unified().use(remarkParse).use(remarkGfm);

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
  const tree = parser.parse(text);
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
