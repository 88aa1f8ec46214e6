import { WindowEvent } from "../windowEvents";

/** Asks the application shell to open the file in the editor dialog. */
export function requestOpenFile(path: string): void {
  window.dispatchEvent(new CustomEvent(WindowEvent.OPEN_FILE, { detail: { path } }));
}
