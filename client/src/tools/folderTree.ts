import { invoke } from "../host/bridge";
import { HostCommand } from "../host/commands";

/** One row of the connections panel. */
export interface TreeRow {
  id: string;
  label: string;
  depth: number;
  /** Full path of a file; only file rows of the folder tree carry one. */
  path?: string;
  hint?: boolean;
}

/** A host call as the tree makes it: command and named arguments. */
export type HostCall = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

interface DirEntry {
  name: string;
  isDirectory: boolean;
}

/** Entries shown per folder; with two levels this bounds a build to 41 listings and 1,640 joins. */
export const ENTRIES_PER_FOLDER = 40;

function rootLabel(rootPath: string): string {
  const pieces = rootPath.replace(/\\/g, "/").split("/").filter((piece) => piece !== "");
  return pieces.length > 0 ? pieces[pieces.length - 1] : rootPath;
}

async function listFolder(call: HostCall, path: string): Promise<DirEntry[] | null> {
  try {
    const answer = await call(HostCommand.readDir, { path });
    if (!Array.isArray(answer)) return null;
    return answer.map((entry: { name?: unknown; isDirectory?: unknown }) => ({
      name: String(entry?.name ?? ""),
      isDirectory: entry?.isDirectory === true,
    }));
  } catch {
    // A folder the host will not list simply shows no entries.
    return null;
  }
}

function sortEntries(entries: DirEntry[]): DirEntry[] {
  return [...entries].sort(
    (a, b) => Number(b.isDirectory) - Number(a.isDirectory) || a.name.localeCompare(b.name),
  );
}

/** Thrown when a build is given up because a newer one has started. */
export class TreeBuildAbandoned extends Error {
  constructor() {
    super("folder tree build abandoned");
  }
}

/**
 * Reads the working folder as rows, folders first, two levels deep, one host call at a time.
 * Fails when a path join fails, or when `stillWanted` says the rows are no longer needed
 * (so a superseded build stops calling the host).
 */
export async function buildFolderTree(
  rootPath: string,
  maxDepth: number,
  call: HostCall = invoke,
  stillWanted: () => boolean = () => true,
): Promise<TreeRow[]> {
  if (rootPath.trim() === "") return [];
  const rows: TreeRow[] = [{ id: "root", label: rootLabel(rootPath), depth: 0 }];

  // Rows are drawn by id: two entries that join to the same path (a name listed twice, say) must still differ.
  const used = new Set<string>(["root"]);
  const uniqueId = (base: string): string => {
    let id = base;
    for (let n = 2; used.has(id); n++) id = `${base}#${n}`;
    used.add(id);
    return id;
  };

  const ensureWanted = () => {
    if (!stillWanted()) throw new TreeBuildAbandoned();
  };

  const walk = async (folder: string, depth: number): Promise<void> => {
    if (depth > maxDepth) return;
    ensureWanted();
    const entries = await listFolder(call, folder);
    if (!entries) return;
    for (const entry of sortEntries(entries).slice(0, ENTRIES_PER_FOLDER)) {
      ensureWanted();
      const fullPath = String(await call(HostCommand.joinPath, { paths: [folder, entry.name] }));
      const id = uniqueId(`${depth}:${fullPath}`);
      rows.push(
        entry.isDirectory
          ? { id, label: `${entry.name}/`, depth }
          : { id, label: entry.name, depth, path: fullPath },
      );
      if (entry.isDirectory && depth < maxDepth) await walk(fullPath, depth + 1);
    }
  };

  await walk(rootPath, 1);
  return rows;
}
