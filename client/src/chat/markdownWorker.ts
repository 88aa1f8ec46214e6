// Parses Markdown off the page's thread: each text it is sent comes back with its syntax tree.

import { parseTree, type TreeAnswer, type TreeRequest } from "./markdownTree";

// The worker's own scope: the page's type library knows only the window's.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<TreeRequest>) => void) | null;
  postMessage(answer: TreeAnswer): void;
};

scope.onmessage = (event) => {
  const { text } = event.data;
  scope.postMessage({ text, tree: parseTree(text) });
};
