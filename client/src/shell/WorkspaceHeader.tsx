import type { TabDescriptor } from "./workspaceTabs";

export function WorkspaceHeader({ descriptor, onLogout }: { descriptor: TabDescriptor; onLogout: () => void }) {
  return (
    <header className="mrv-workspace-head mrv-workspace-head--compact">
      <div className="mrv-workspace-head-main">
        <span className="mrv-workspace-badge">{descriptor.badge}</span>
        <h1 className="mrv-workspace-title">{descriptor.title}</h1>
        <span className="mrv-workspace-surface-inline">{descriptor.surface}</span>
      </div>
      <div className="mrv-workspace-actions">
        <button type="button" className="mrv-btn mrv-btn-ghost" onClick={onLogout}>
          Выйти
        </button>
      </div>
    </header>
  );
}
