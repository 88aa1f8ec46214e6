import type { ProfileAnswer } from "../api";
import { userBoxLines } from "./workspaceTabs";

export function UserBox({ profile, baseUrl }: { profile: ProfileAnswer; baseUrl: string }) {
  const { name, tokens, url } = userBoxLines(profile, baseUrl);
  return (
    <div className="mrv-mode-meta">
      <div className="mrv-mode-meta-name" title={name || undefined}>
        {name}
      </div>
      {tokens !== null ? <div>{tokens}</div> : <div className="mrv-mode-meta-url">{url}</div>}
    </div>
  );
}
