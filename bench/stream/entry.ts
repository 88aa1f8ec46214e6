// The stream reader and the event fold, as the benchmark page uses them.
import { applyStreamEvent, ChatStreamReader } from "../../client/src/stream";

(window as unknown as Record<string, unknown>).benchStream = { applyStreamEvent, ChatStreamReader };
