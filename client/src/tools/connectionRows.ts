import type { WorkspaceTab } from "../envContext";
import type { VpsSession } from "../settings";
import type { TreeRow } from "./folderTree";

export interface ConnectionsInput {
  tab: WorkspaceTab;
  session: VpsSession;
  workdir: string;
  inHost: boolean;
}

const OUTSIDE_HOST_TREE_HINT = "Дерево папок доступно только в настольном приложении";

function showsVps({ tab, session }: ConnectionsInput): boolean {
  return tab === "vps" || (tab === "chat" && session.connected && session.host !== "");
}

function vpsRows(session: VpsSession): TreeRow[] {
  const hint = (id: string, label: string, depth: number): TreeRow => ({ id, label, depth, hint: true });
  return [
    hint("vps-login", `SSH ${session.user || "root"}@${session.host || "VPS"}`, 0),
    hint("vps-root", " /", 1),
    hint("vps-root-home", " /root", 1),
    hint("vps-home", " /home", 1),
    hint("vps-ide", " /morvane-ide", 1),
    hint("vps-live", "→ дерево на диске VPS в реальном времени — через терминал/агента на сервере", 1),
  ];
}

/**
 * The rows of the connections panel for the current tab and stored settings:
 * hints about the remote session, hints about the working folder, or its tree.
 */
export function connectionRows(
  input: ConnectionsInput,
  buildTree: (rootPath: string, maxDepth: number) => Promise<TreeRow[]>,
): Promise<TreeRow[]> {
  if (showsVps(input)) return Promise.resolve(vpsRows(input.session));
  if (input.workdir.trim() === "") {
    return Promise.resolve([
      { id: "no-folder", label: "Рабочая папка не выбрана", depth: 0, hint: true },
      { id: "no-folder-how", label: "Вкладка «Локальный агент» → «Выбрать папку»", depth: 1, hint: true },
    ]);
  }
  if (!input.inHost) {
    return Promise.resolve([
      { id: "folder", label: input.workdir, depth: 0 },
      { id: "folder-browser", label: OUTSIDE_HOST_TREE_HINT, depth: 1, hint: true },
    ]);
  }
  return buildTree(input.workdir, 2);
}
