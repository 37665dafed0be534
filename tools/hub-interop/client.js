// The reference hub client against the hub double: connects with the transport named on the command line,
// invokes "Ping", and reports on standard output, one JSON object per line, every event and state change.
// A line "stop" on standard input stops the connection and ends the program.
"use strict";

const signalR = require("@microsoft/signalr");
const readline = require("readline");

const [url, transportName, token] = process.argv.slice(2);
const report = (value) => process.stdout.write(JSON.stringify(value) + "\n");
// Over server-sent events the library throws a refused handshake from inside the stream's callback.
process.on("uncaughtException", (error) => {
  report({ state: "failed", error: String(error && error.message) });
  process.exit(2);
});

const connection = new signalR.HubConnectionBuilder()
  .withUrl(url, {
    transport: signalR.HttpTransportType[transportName],
    accessTokenFactory: () => token,
  })
  .withAutomaticReconnect([0, 50, 100, 200, 400])
  .configureLogging(signalR.LogLevel.None)
  .build();

const events = [
  "SupportRequestUpdated", "ChatMessageReceived", "DeviceUpdated", "DeviceTabsChanged", "DeviceAccessChanged",
  "SupportTransferOffered", "SupportInvitationOffered", "SupportTransferWithdrawn", "SupportTransferAnswered",
];
for (const name of events) {
  connection.on(name, (...args) => report({ event: name, args }));
}
connection.onreconnecting(() => report({ state: "reconnecting" }));
connection.onreconnected(() => report({ state: "reconnected" }));
connection.onclose((error) => report({ state: "closed", error: error ? String(error.message) : null }));

readline.createInterface({ input: process.stdin }).on("line", async (line) => {
  if (line.trim() === "stop") {
    await connection.stop();
    process.exit(0);
  }
});

(async () => {
  try {
    await connection.start();
    report({ state: "connected" });
    await connection.invoke("Ping");
    report({ ping: "ok" });
  } catch (error) {
    report({ state: "failed", error: String(error && error.message) });
    process.exit(2);
  }
})();
