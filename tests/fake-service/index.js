export { startFakeService } from "./service.js";
export { sseBody, sseLine, splitBytes } from "./sse.js";
export { parseMultipart } from "./multipart.js";
