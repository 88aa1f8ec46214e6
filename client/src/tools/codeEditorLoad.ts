import editorParts from "virtual:editor-parts";

const nextTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });

/**
 * The code editor's chunk, loaded by the dialog that shows it and ahead of it by the shell. The build
 * cuts the editor into parts that each need only those before them: run one a task, they leave the page
 * free to draw and answer keys in between. A part that has run costs nothing the next time.
 */
export async function loadCodeEditor() {
  for (const part of editorParts) {
    await import(/* @vite-ignore */ new URL(part, import.meta.url).href);
    await nextTask();
  }
  return import("./CodeEditor");
}
