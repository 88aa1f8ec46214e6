import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { invoke, isDesktopHost } from "../host/bridge";
import { ChevronIcon } from "../icons";
import { getPcWorkdir, loadVpsSession } from "../settings";
import type { WorkspaceTab } from "../envContext";
import { connectionRows } from "./connectionRows";
import { buildFolderTree, type TreeRow } from "./folderTree";
import { createLatestOnly, type LatestOnly } from "./latestOnly";
import { requestOpenFile } from "./openFileEvent";
import { useMediaQuery } from "../useMediaQuery";

// Up to this width the panel sits below the tab body; it can then be folded to its head, to give the tab the height.
const PANEL_BELOW = "(max-width: 1200px)";

export interface ConnectionsPanelProps {
  tab: WorkspaceTab;
  runtimeTick: number;
}

function TreeRowView({ row }: { row: TreeRow }) {
  const className = ["mrv-tree-row", row.hint ? "hint" : "", row.path !== undefined ? "clickable" : ""]
    .filter(Boolean)
    .join(" ");
  const style = { paddingLeft: 8 + 12 * row.depth };
  const path = row.path;
  if (path === undefined) {
    return (
      <div className={className} style={style}>
        {row.label}
      </div>
    );
  }
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      requestOpenFile(path);
    }
  };
  return (
    <div
      className={className}
      style={style}
      role="button"
      tabIndex={0}
      title={path}
      onClick={() => requestOpenFile(path)}
      onKeyDown={onKeyDown}
    >
      {row.label}
    </div>
  );
}

export function ConnectionsPanel({ tab, runtimeTick }: ConnectionsPanelProps) {
  const [rows, setRows] = useState<TreeRow[]>([]);
  const latest = useRef<LatestOnly<TreeRow[]> | null>(null);

  useEffect(() => {
    const rebuilds = createLatestOnly<TreeRow[]>(setRows);
    latest.current = rebuilds;
    return () => rebuilds.cancel();
  }, []);

  // Settings are read afresh for every rebuild; a superseded tree stops calling the host.
  useEffect(() => {
    const input = { tab, session: loadVpsSession(), workdir: getPcWorkdir(), inHost: isDesktopHost() };
    void latest.current?.run((isCurrent) =>
      connectionRows(input, (rootPath, maxDepth) => buildFolderTree(rootPath, maxDepth, invoke, isCurrent)),
    );
  }, [tab, runtimeTick]);

  const below = useMediaQuery(PANEL_BELOW);
  const [folded, setFolded] = useState(false);
  const shut = below && folded;

  return (
    <div className="mrv-tree-panel">
      {below ? (
        <button type="button" className="mrv-tree-head mrv-tree-toggle" aria-expanded={!shut} onClick={() => setFolded(!folded)}>
          Подключения
          <ChevronIcon />
        </button>
      ) : (
        <div className="mrv-tree-head">Подключения</div>
      )}
      <div className="mrv-tree-body" hidden={shut}>
        {rows.map((row) => (
          <TreeRowView key={row.id} row={row} />
        ))}
      </div>
    </div>
  );
}
