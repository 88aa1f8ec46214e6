import { useCallback, useEffect, useState } from "react";
import { fetchMe, type ProfileAnswer } from "../api";
import { syncChatsFromServer } from "../chatStore";
import { hasSession, reportStorageFailure, saveProfile, StorageFailure } from "../settings";

/** How long the check waits for the service before it offers a way out. */
export const SESSION_CHECK_PATIENCE_MS = 20_000;

export interface SessionState {
  signedIn: boolean;
  setSignedIn: (signedIn: boolean) => void;
  checkFinished: boolean;
  profile: ProfileAnswer | null;
  setProfile: (profile: ProfileAnswer | null) => void;
  /** The check has waited too long for the service; `retry` starts it again. */
  stalled: boolean;
  retry: () => void;
}

/**
 * The session check that runs at start and after every sign-in: the profile,
 * stored before the chats are synchronised (the chat store's keys carry its
 * user id), then the chat list. A failure of the service returns to the
 * sign-in card; a failure of local storage does not (the shell shows and says
 * so), and a service that does not answer leaves the choice to the user.
 */
export function useSessionCheck(): SessionState {
  const [signedIn, setSignedIn] = useState(hasSession);
  const [checkFinished, setCheckFinished] = useState(() => !hasSession());
  const [profile, setProfile] = useState<ProfileAnswer | null>(null);
  const [stalled, setStalled] = useState(false);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!signedIn) {
      setCheckFinished(true);
      setStalled(false);
      return;
    }
    let cancelled = false;
    setCheckFinished(false);
    setStalled(false);
    const patience = window.setTimeout(() => {
      if (!cancelled) setStalled(true);
    }, SESSION_CHECK_PATIENCE_MS);
    (async () => {
      let me: ProfileAnswer | null = null;
      try {
        me = await fetchMe();
        if (cancelled) return;
        // A profile answer that is no record would leave the waiting card up for good.
        if (typeof me !== "object" || me === null) throw new TypeError("profile answer is not an object");
        setProfile(me);
        saveProfile(me);
        await syncChatsFromServer();
      } catch (failure) {
        if (cancelled) return;
        if (failure instanceof StorageFailure && me !== null) {
          reportStorageFailure();
          return;
        }
        setProfile(null);
        saveProfile(null);
        setSignedIn(false);
      } finally {
        window.clearTimeout(patience);
        if (!cancelled) {
          setStalled(false);
          setCheckFinished(true);
        }
      }
    })();
    return () => {
      cancelled = true;
      window.clearTimeout(patience);
    };
  }, [signedIn, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  return { signedIn, setSignedIn, checkFinished, profile, setProfile, stalled, retry };
}
