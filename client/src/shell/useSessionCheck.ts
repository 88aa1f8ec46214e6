import { useEffect, useState } from "react";
import { fetchMe, type ProfileAnswer } from "../api";
import { syncChatsFromServer } from "../chatStore";
import { hasSession, saveProfile } from "../settings";

export interface SessionState {
  signedIn: boolean;
  setSignedIn: (signedIn: boolean) => void;
  checkFinished: boolean;
  profile: ProfileAnswer | null;
  setProfile: (profile: ProfileAnswer | null) => void;
}

/**
 * The session check that runs at start and after every sign-in: the profile,
 * stored before the chats are synchronised (the chat store's keys carry its
 * user id), then the chat list. Any failure returns to the sign-in card.
 */
export function useSessionCheck(): SessionState {
  const [signedIn, setSignedIn] = useState(hasSession);
  const [checkFinished, setCheckFinished] = useState(() => !hasSession());
  const [profile, setProfile] = useState<ProfileAnswer | null>(null);

  useEffect(() => {
    if (!signedIn) {
      setCheckFinished(true);
      return;
    }
    let cancelled = false;
    setCheckFinished(false);
    (async () => {
      try {
        const me = await fetchMe();
        if (cancelled) return;
        // A profile answer that is no record would leave the waiting card up for good.
        if (typeof me !== "object" || me === null) throw new TypeError("profile answer is not an object");
        setProfile(me);
        saveProfile(me);
        await syncChatsFromServer();
      } catch {
        if (cancelled) return;
        setProfile(null);
        saveProfile(null);
        setSignedIn(false);
      } finally {
        if (!cancelled) setCheckFinished(true);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [signedIn]);

  return { signedIn, setSignedIn, checkFinished, profile, setProfile };
}
