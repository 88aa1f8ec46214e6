import { useLayoutEffect, useRef, useState } from "react";
import { listChats } from "../api";
import { dropServerCopies, notifySessionsChanged } from "../chatStore";
import {
  currentOwner,
  isCurrentOwner,
  removeStored,
  StorageFailure,
  takeUnresolvedStorageFailure,
  writeStored,
  type StorageFailureDetail,
} from "../settings";
import { WindowEvent } from "../windowEvents";
import { failureText } from "../failureText";

const GENERAL_TEXT = "Память приложения заполнена: изменения не сохраняются.";
const PROBE_KEY = "mrv_room_probe";
// Room enough for a few long answers before storage is full again.
const ROOM_WANTED = 64 * 1024;

function hasRoom(): boolean {
  try {
    writeStored(PROBE_KEY, "x".repeat(ROOM_WANTED));
    return true;
  } catch {
    return false;
  } finally {
    removeStored(PROBE_KEY);
  }
}

/** Runs each refused write again; gives those that are still refused. */
function retryAll(retries: (() => void)[]): (() => void)[] {
  return retries.filter((retry) => {
    try {
      retry();
      return false;
    } catch (failure) {
      if (failure instanceof StorageFailure) return true;
      throw failure;
    }
  });
}

/**
 * Says when local storage refused a write, and offers the way out: the local
 * copies of chats that the service also holds are dropped, largest first,
 * until the refused writes fit again (opening such a chat loads it anew).
 */
export function StorageNotice() {
  const [text, setText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const retries = useRef<(() => void)[]>([]);

  useLayoutEffect(() => {
    const take = (detail: StorageFailureDetail | null) => {
      if (detail === null) return;
      if (detail.retry !== undefined) retries.current.push(detail.retry);
      setText(detail.text ?? GENERAL_TEXT);
    };
    take(takeUnresolvedStorageFailure());
    const onFailure = () => take(takeUnresolvedStorageFailure());
    window.addEventListener(WindowEvent.STORAGE_FAILED, onFailure);
    return () => window.removeEventListener(WindowEvent.STORAGE_FAILED, onFailure);
  }, []);

  if (text === null) return null;

  const freeRoom = async () => {
    setBusy(true);
    try {
      const owner = currentOwner();
      const serviceIds = new Set((await listChats()).map((chat) => chat.id));
      if (!isCurrentOwner(owner)) return;
      const enough = () => {
        retries.current = retryAll(retries.current);
        return retries.current.length === 0 && hasRoom();
      };
      const dropped = dropServerCopies(serviceIds, enough);
      notifySessionsChanged();
      if (enough()) {
        setText(
          dropped === 0
            ? null
            : `Место освобождено: удалены локальные копии чатов (${dropped}), они загрузятся с сервера при открытии.`,
        );
      } else {
        setText("Освободить достаточно места не удалось: на этом устройстве нет копий чатов, которые хранит сервер.");
      }
    } catch (failure) {
      setText("Освободить место не удалось: " + failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="mrv-card" role="alert" style={{ margin: "8px 12px", display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center" }}>
      <div style={{ flex: 1, minWidth: 240, fontSize: 13 }}>{text}</div>
      <button type="button" className="mrv-btn" disabled={busy} onClick={() => void freeRoom()}>
        Освободить место
      </button>
      <button type="button" className="mrv-btn mrv-btn-ghost" disabled={busy} onClick={() => setText(null)}>
        Скрыть
      </button>
    </div>
  );
}
