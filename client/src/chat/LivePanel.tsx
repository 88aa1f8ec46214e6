import { useState } from "react";
import { HourglassIcon } from "../icons";
import type { LiveState, PendingConfirm, PlanItem } from "../stream";

const PREVIEW_LENGTH = 140;
const confirmButtonStyle = { padding: "6px 12px", fontSize: 12 } as const;

export function planIcon(status: string): string {
  if (status === "done") return "✓";
  if (status === "active") return "→";
  return "○";
}

export function confirmText(id: string, preview: string): string {
  const head = "Подтвердить действие [" + id + "]";
  return preview === "" ? head : head + " — " + preview.slice(0, PREVIEW_LENGTH);
}

function PlanRow({ item }: { item: PlanItem }) {
  return (
    <div className="live-plan-item">
      <span className="live-plan-icon">{planIcon(item.status)}</span>
      <span>{item.index + ". " + item.title}</span>
    </div>
  );
}

export interface LivePanelProps {
  live: LiveState;
  /** Answer the pending confirmation; the pair stays disabled until the returned promise settles. */
  onAccept: () => Promise<void>;
  onReject: () => Promise<void>;
}

/** What the agent is doing: plan, status line, steps, a confirmation to answer, its reasoning. */
export function LivePanel({ live, onAccept, onReject }: LivePanelProps) {
  const { plan, status, actions, confirm, reasoning } = live;
  // The confirmation whose answer is under way: its pair cannot send a second one.
  const [answering, setAnswering] = useState<PendingConfirm | null>(null);
  const busy = confirm !== null && answering === confirm;
  const answer = (send: () => Promise<void>) => {
    if (confirm === null || busy) return;
    setAnswering(confirm);
    send().finally(() => setAnswering((current) => (current === confirm ? null : current)));
  };
  return (
    <div className="live-panel">
      {plan !== null && plan.items.length > 0 && (
        <div className="live-plan">
          <div className="live-plan-head">{"План · " + plan.completed + " / " + plan.total}</div>
          {plan.items.map((item, i) => (
            <PlanRow key={i} item={item} />
          ))}
        </div>
      )}
      {status !== "" && <div className="live-status">{status}</div>}
      {actions.length > 0 && (
        <div className="live-actions">
          {actions.map((action, i) => (
            <div key={i} className="live-action-item">
              <div className="live-action-title">
                {action.pending ? <HourglassIcon /> : "✓ "}
                {action.title}
              </div>
              {!action.pending && action.result !== "" && <div className="live-action-result">{action.result}</div>}
            </div>
          ))}
        </div>
      )}
      {confirm !== null && (
        <div className="live-confirm">
          <div className="live-confirm-text">{confirmText(confirm.id, confirm.preview)}</div>
          <div style={{ display: "flex", gap: 8, flexWrap: "wrap" }}>
            <button type="button" className="mrv-btn" style={confirmButtonStyle} disabled={busy} onClick={() => answer(onAccept)}>
              Подтвердить
            </button>
            <button
              type="button"
              className="mrv-btn mrv-btn-ghost"
              style={confirmButtonStyle}
              disabled={busy}
              onClick={() => answer(onReject)}
            >
              Отклонить
            </button>
          </div>
        </div>
      )}
      {reasoning !== "" && (
        <details className="live-thinking">
          <summary>Рассуждение модели</summary>
          <div style={{ whiteSpace: "pre-wrap" }}>{reasoning}</div>
        </details>
      )}
    </div>
  );
}
