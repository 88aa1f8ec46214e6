// The host's commands that the web client calls, one typed function each: the
// one place that writes a command's name and the shape of its arguments. The
// test fakes of the host answer by these names.

import { invoke } from "./bridge";

export const HostCommand = {
  readDir: "plugin:fs|read_dir",
  readFile: "plugin:fs|read_file",
  readTextFile: "plugin:fs|read_text_file",
  writeTextFile: "plugin:fs|write_text_file",
  joinPath: "plugin:path|join",
  openDialog: "plugin:dialog|open",
  saveDialog: "plugin:dialog|save",
  isPermissionGranted: "plugin:notification|is_permission_granted",
  openUrl: "plugin:opener|open_url",
  openPath: "plugin:opener|open_path",
  revealItemInDir: "plugin:opener|reveal_item_in_dir",
  shellRun: "desktop_shell_run",
} as const;

export type HostCommandName = (typeof HostCommand)[keyof typeof HostCommand];

export type ShellKind = "powershell" | "cmd" | "ssh";

/** The answer of the host's shell-run command. */
export interface ShellOutput {
  ok: boolean;
  code: number;
  stdout: string;
  stderr: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

/** A folder's entries, as the host lists them. */
export function readDir(path: string): Promise<unknown> {
  return invoke<unknown>(HostCommand.readDir, { path });
}

/** A whole file as bytes, in whichever form the bridge hands them. */
export function readFile(path: string): Promise<unknown> {
  return invoke<unknown>(HostCommand.readFile, { path });
}

/** A text file's bytes, undecoded. */
export function readTextFile(path: string): Promise<unknown> {
  return invoke<unknown>(HostCommand.readTextFile, { path });
}

/** Creates the file or replaces its content; the write carries its named arguments in headers, "{}" asking for the default options. */
export function writeTextFile(path: string, bytes: Uint8Array): Promise<unknown> {
  return invoke<unknown>(HostCommand.writeTextFile, bytes, { headers: { path: encodeURIComponent(path), options: "{}" } });
}

export function joinPath(paths: string[]): Promise<unknown> {
  return invoke<unknown>(HostCommand.joinPath, { paths });
}

/** The picked path or paths; null or nothing when the dialog was cancelled. */
export function openDialog(options: DialogOptions): Promise<unknown> {
  return invoke<unknown>(HostCommand.openDialog, { options });
}

export function saveDialog(options: DialogOptions): Promise<unknown> {
  return invoke<unknown>(HostCommand.saveDialog, { options });
}

export function isPermissionGranted(): Promise<unknown> {
  return invoke<unknown>(HostCommand.isPermissionGranted);
}

export function openUrl(url: string): Promise<unknown> {
  return invoke<unknown>(HostCommand.openUrl, { url });
}

export function openPath(path: string): Promise<unknown> {
  return invoke<unknown>(HostCommand.openPath, { path });
}

export function revealItemInDir(paths: string[]): Promise<unknown> {
  return invoke<unknown>(HostCommand.revealItemInDir, { paths });
}

/** Runs one line through the host; the host rejects with a plain text. */
export function shellRun(kind: ShellKind, script: string, cwd: string | null): Promise<ShellOutput> {
  return invoke<ShellOutput>(HostCommand.shellRun, { kind, script, cwd });
}
