export const OPEN_FILE_EVENT = "morvane-open-file";

/** Asks the application shell to open the file in the editor dialog. */
export function requestOpenFile(path: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_FILE_EVENT, { detail: { path } }));
}
