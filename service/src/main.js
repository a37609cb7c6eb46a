#!/usr/bin/env node
// marvento-service --data-dir DIR [--site DIR] [--host 127.0.0.2] [--port 8787]
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { startService } from "./server.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const usage = "usage: marvento-service --data-dir DIR [--site DIR] [--host 127.0.0.2] [--port 8787]";

let values;
try {
  ({ values } = parseArgs({
    options: {
      "data-dir": { type: "string" },
      site: { type: "string", default: path.resolve(here, "../../web/out") },
      host: { type: "string", default: "127.0.0.2" },
      port: { type: "string", default: "8787" },
      help: { type: "boolean", short: "h" },
    },
  }));
} catch (error) {
  console.error(`${error.message}\n${usage}`);
  process.exit(2);
}
if (values.help) {
  console.log(usage);
  process.exit(0);
}
const port = Number(values.port);
if (!values["data-dir"] || !Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(usage);
  process.exit(2);
}

try {
  const service = await startService({
    dataDir: path.resolve(values["data-dir"]),
    siteDir: path.resolve(values.site),
    host: values.host,
    port,
    log: (line) => console.error(line),
  });
  console.log(`Marvento web service listening on ${service.origin}`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
} catch (error) {
  console.error(`marvento-service: ${error.message}`);
  process.exit(1);
}
