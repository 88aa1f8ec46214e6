// Pure pieces of the local agent panel's actions.

const CSV_EXAMPLE = "\uFEFFColumn1;Column2\nExample;MORVANE\n123;456\n";

/** The example table: UTF-8 with a byte-order mark, ";" between the columns, LF line ends. */
export function csvExampleBytes(): Uint8Array {
  return new TextEncoder().encode(CSV_EXAMPLE);
}

/** Where the save dialog proposes the example table: inside the working folder, when there is one. */
export function csvProposedPath(workdir: string): string {
  if (workdir === "") return "report.csv";
  return workdir.endsWith("/") ? `${workdir}report.csv` : `${workdir}/report.csv`;
}

/** A mail draft address; both parameters are always present. */
export function buildMailto(recipient: string, subject: string, body: string): string {
  return `mailto:${encodeURIComponent(recipient)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}

export const LISTING_LIMIT = 80;

/** The log message of a folder listing: the first entries in the host's order. */
export function listingMessage(entries: readonly { name?: unknown; isDirectory?: unknown }[]): string {
  const lines = entries
    .slice(0, LISTING_LIMIT)
    .map((entry) => `${entry.isDirectory === true ? "[dir] " : "[file] "}${String(entry.name)}`);
  return `Содержимое (до 80):\n${lines.join("\n")}`;
}
