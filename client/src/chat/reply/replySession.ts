import { createContext } from "react";

/**
 * Fires when the user signs out. Replies sent during the sign-in are stopped
 * by it and their outcomes dropped, so that nothing lands in the storage of
 * whoever signs in next.
 */
export const ReplySessionContext = createContext<AbortSignal>(new AbortController().signal);
