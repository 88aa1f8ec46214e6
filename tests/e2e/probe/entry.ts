// The client's modules on a page of the app's origin, for browser tests of
// behaviour that no screen reaches yet (stream reading, the API calls, the
// chat store over real local storage).

import * as api from "../../../client/src/api";
import * as chatStore from "../../../client/src/chatStore";
import * as envContext from "../../../client/src/envContext";
import * as settings from "../../../client/src/settings";
import * as stream from "../../../client/src/stream";

const probe = { api, chatStore, envContext, settings, stream };

export type Probe = typeof probe;

declare global {
  interface Window {
    probe?: Probe;
  }
}

window.probe = probe;
