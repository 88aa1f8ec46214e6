// node tests/fake-service [--demo] [--port N] [--allow-origin ORIGIN]...
// Prints the service's URL on the first line of standard output.

import { startFakeService } from "./service.js";

const DEMO_EMAIL = "demo@morvane.test";
const DEMO_PASSWORD = "demo12345";

function parseArgs(argv) {
  const args = { demo: false, port: null, allowOrigins: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--demo") args.demo = true;
    else if (arg === "--port") args.port = Number(argv[++i]);
    else if (arg === "--allow-origin") args.allowOrigins.push(argv[++i]);
    else throw new Error("unknown argument: " + arg);
  }
  if (args.port !== null && !(Number.isInteger(args.port) && args.port >= 0 && args.port < 65536)) throw new Error("bad --port");
  return args;
}

const args = parseArgs(process.argv.slice(2));
const service = await startFakeService({
  port: args.port ?? (args.demo ? 8765 : 0),
  agentDelayMs: args.demo ? 40 : 0,
  allowOrigins: args.allowOrigins,
});

if (args.demo) {
  const { user_id } = service.addUser({ email: DEMO_EMAIL, password: DEMO_PASSWORD, username: "Демо" });
  const hour = 3600;
  const now = Date.now() / 1000;
  service.addChat(user_id, {
    title: "Добро пожаловать",
    updated_at: now - hour,
    messages: [
      { role: "user", content: "Что умеет этот сервис?", timestamp: now - hour - 60 },
      {
        role: "assistant",
        content:
          "Это **демо-сервис**: агент повторяет ваше сообщение. Добавьте в сообщение `/confirm`, `/edit` или `/error`, чтобы увидеть подтверждение, правку файла или ошибку.",
        timestamp: now - hour - 50,
      },
    ],
  });
}

console.log(service.url);
if (args.demo) {
  console.log(`Demo account: ${DEMO_EMAIL} / ${DEMO_PASSWORD} (registration is open too).`);
  console.log("Enter the URL above as the server URL on the sign-in card. Ctrl+C stops the service.");
}

const stop = () => service.stop().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
