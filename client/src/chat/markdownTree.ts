// The syntax tree of agent Markdown exactly as the renderer's own parser
// builds it (CommonMark with the GitHub extensions), so that a tree parsed
// elsewhere can stand in for the renderer's parse.

import type { Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";

const parser = unified().use(remarkParse).use(remarkGfm);

export function parseTree(text: string): Root {
  return parser.parse(text);
}

/** What the page asks of the parsing worker, and what it answers. */
export interface TreeRequest {
  text: string;
}
export interface TreeAnswer {
  text: string;
  tree: Root;
}
