// Parses Markdown off the page's thread: each batch of texts it is sent comes back with their syntax trees.

import { parseTree, type TreeAnswer, type TreeRequest } from "./markdownTree";

// The worker's own scope: the page's type library knows only the window's.
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<TreeRequest>) => void) | null;
  postMessage(answer: TreeAnswer): void;
};

scope.onmessage = (event) => {
  scope.postMessage({ trees: event.data.texts.map((text) => ({ text, tree: parseTree(text) })) });
};
