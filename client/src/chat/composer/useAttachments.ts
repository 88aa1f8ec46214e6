import { useCallback, useRef, useState, type ChangeEvent, type RefObject } from "react";
import { ingestFiles, type IngestFile } from "../../api";
import { hasHostBridge } from "../../host/bridge";
import { pendingFromIngest, readyStatus, type PendingAttachments } from "./attachments";
import { pickHostFiles } from "./hostFilePicker";
import { failureText } from "../../failureText";

export interface Attachments {
  pending: PendingAttachments | null;
  setPending: (pending: PendingAttachments | null) => void;
  processing: boolean;
  inputRef: RefObject<HTMLInputElement | null>;
  pickFiles: () => Promise<void>;
  handleFileInput: (event: ChangeEvent<HTMLInputElement>) => Promise<void>;
}

/** Uploads of the composer; `showStatus` writes the live panel's status line of the chat shown then. */
export function useAttachments(showStatus: (status: string) => void): Attachments {
  const [pending, setPending] = useState<PendingAttachments | null>(null);
  const [processing, setProcessing] = useState(false);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const status = useRef(showStatus);
  status.current = showStatus;

  const processFiles = useCallback(async (files: IngestFile[]) => {
    if (files.length === 0) return;
    setProcessing(true);
    try {
      const attachments = pendingFromIngest(await ingestFiles(files));
      setPending(attachments);
      status.current(readyStatus(attachments));
    } catch (failure) {
      status.current(failureText(failure));
    } finally {
      setProcessing(false);
    }
  }, []);

  const openPageChooser = useCallback(() => inputRef.current?.click(), []);

  const pickFiles = useCallback(async () => {
    if (!hasHostBridge()) {
      openPageChooser();
      return;
    }
    let files: IngestFile[] | null;
    try {
      files = await pickHostFiles();
    } catch {
      openPageChooser();
      return;
    }
    if (files !== null) await processFiles(files);
  }, [openPageChooser, processFiles]);

  const handleFileInput = useCallback(
    async (event: ChangeEvent<HTMLInputElement>) => {
      const input = event.currentTarget;
      const chosen = Array.from(input.files ?? []);
      input.value = "";
      if (chosen.length > 0) await processFiles(chosen.map((file) => ({ name: file.name, blob: file })));
    },
    [processFiles],
  );

  return { pending, setPending, processing, inputRef, pickFiles, handleFileInput };
}
