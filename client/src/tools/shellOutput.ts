import { shellRun, type ShellKind, type ShellOutput } from "../host/commands";

/** Runs one line through the host; the host rejects with a plain text. */
export function runDesktopShell(kind: ShellKind, script: string, folder?: string | null): Promise<ShellOutput> {
  const cwd = folder?.trim() || null;
  return shellRun(kind, script, cwd);
}

/** Splits a text at every LF or CR LF; a text that ends with a line break gives a final empty line. */
export function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

function isFilledText(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

/** The terminal lines printed for one answer: standard output, then standard error, or else the exit code. */
export function shellOutputLines(output: ShellOutput): string[] {
  const lines: string[] = [];
  if (isFilledText(output.stdout)) {
    lines.push(...splitLines(output.stdout.replace(/\r\n/g, "\n").replace(/\r/g, "\n")));
  }
  if (isFilledText(output.stderr)) {
    lines.push(...splitLines(`[stderr]\n${output.stderr.replace(/\r\n/g, "\n")}`));
  }
  if (lines.length === 0) lines.push(`[код выхода ${String(output.code)}]`);
  return lines;
}
