import path from "node:path";
import type { Plugin } from "vite";

const MODULE = "virtual:editor-parts";
const RESOLVED = "\0" + MODULE;
const TOKEN = "__EDITOR_PARTS__";
const PART = /^editor-(\d+)$/;

interface ModuleGraph {
  importedIds: readonly string[];
  code: string | null;
}

/**
 * The modules statically imported from `entry` that `inPart` admits, numbered by part: in the order they
 * run, each part about `partSize` bytes of source. Modules that import each other stay in one part, so a
 * part needs only the parts before it and runs alone once they have.
 */
export function partsOf(entry: string, graph: (id: string) => ModuleGraph | null, inPart: (id: string) => boolean, partSize: number) {
  // Tarjan's algorithm, without recursion: a strongly connected set is complete only after every set it
  // imports, which is the order in which the modules run.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const open: string[] = [];
  const onOpen = new Set<string>();
  const parts = new Map<string, number>();
  let part = 0;
  let size = 0;
  const enter = (id: string) => {
    index.set(id, index.size);
    low.set(id, index.get(id)!);
    open.push(id);
    onOpen.add(id);
    return { id, imports: (graph(id)?.importedIds ?? []).filter(inPart), next: 0 };
  };
  const walk = [enter(entry)];
  while (walk.length > 0) {
    const top = walk[walk.length - 1];
    if (top.next < top.imports.length) {
      const dep = top.imports[top.next++];
      if (!index.has(dep)) walk.push(enter(dep));
      else if (onOpen.has(dep)) low.set(top.id, Math.min(low.get(top.id)!, index.get(dep)!));
      continue;
    }
    walk.pop();
    if (walk.length > 0) {
      const parent = walk[walk.length - 1].id;
      low.set(parent, Math.min(low.get(parent)!, low.get(top.id)!));
    }
    if (low.get(top.id) !== index.get(top.id)) continue;
    const members: string[] = [];
    for (let id = ""; id !== top.id; ) {
      id = open.pop()!;
      onOpen.delete(id);
      if (inPart(id)) members.push(id);
    }
    const bytes = members.reduce((sum, id) => sum + (graph(id)?.code?.length ?? 0), 0);
    if (size > 0 && size + bytes > partSize) {
      part++;
      size = 0;
    }
    for (const id of members) parts.set(id, part);
    size += bytes;
  }
  return parts;
}

/**
 * Cuts the code editor's chunk into parts (see partsOf) named `editor-N`, and gives their file names in
 * order, as URLs relative to the chunk that imports it, through `virtual:editor-parts`: importing them one
 * after another, a task each, runs the editor's code in steps instead of one long task. Outside a build
 * the list is empty.
 */
export function editorParts({ entry, test, partSize }: { entry: string; test: RegExp; partSize: number }): Plugin {
  let building = false;
  let root = "";
  let parts: Map<string, number> | null = null;
  return {
    name: "editor-parts",
    config(_, { command }) {
      building = command === "build";
      const name = (id: string, ctx: { getModuleInfo: (id: string) => ModuleGraph | null }) => {
        parts ??= partsOf(path.resolve(root, entry), (m) => ctx.getModuleInfo(m), (m) => test.test(m), partSize);
        const part = parts.get(id);
        return part === undefined ? null : `editor-${part}`;
      };
      return { build: { rolldownOptions: { output: { codeSplitting: { groups: [{ name, test, includeDependenciesRecursively: false }] } } } } };
    },
    configResolved(config) {
      root = config.root;
    },
    buildStart() {
      parts = null;
    },
    resolveId(id) {
      return id === MODULE ? RESOLVED : null;
    },
    load(id) {
      if (id !== RESOLVED) return null;
      return building ? `export default [${JSON.stringify(TOKEN)}];` : "export default [];";
    },
    generateBundle(_, bundle) {
      const chunks = Object.values(bundle).flatMap((file) => (file.type === "chunk" ? [file] : []));
      const ordered = chunks
        .filter((chunk) => PART.test(chunk.name))
        .sort((a, b) => Number(PART.exec(a.name)![1]) - Number(PART.exec(b.name)![1]));
      const quoted = new RegExp(`(["'\`])${TOKEN}\\1`, "g");
      const users = chunks.filter((chunk) => chunk.code.match(quoted)?.length === 1);
      if (users.length !== 1 || chunks.some((chunk) => !users.includes(chunk) && chunk.code.includes(TOKEN))) {
        this.error(`${MODULE} must end up in one chunk, once`);
      }
      const [user] = users;
      const urls = ordered.map((chunk) => JSON.stringify("./" + path.posix.relative(path.posix.dirname(user.fileName), chunk.fileName)));
      user.code = user.code.replace(quoted, urls.join(","));
    },
  };
}
