// Starts tests/sites/server.mjs for a test and talks to its control endpoint. Needs the
// namespace of tests/sites/netns.sh (the MARVENTO_SITES_* variables and the host names).

import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { ceiling } from "../../scripts/support/time.mjs";

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "server.mjs");

// True inside tests/sites/netns.sh; a test run by hand elsewhere can skip with this.
export function sitesAvailable() {
  return Boolean(process.env.MARVENTO_SITES_CERT && process.env.MARVENTO_SITES_KEY);
}

export async function startSites({ controlPort = 8990, port = 443, startTimeout: requested = 15000 } = {}) {
  const startTimeout = ceiling(requested);
  if (!sitesAvailable())
    throw new Error("startSites needs MARVENTO_SITES_CERT and MARVENTO_SITES_KEY: run the test through tests/sites/netns.sh");
  const child = spawn(
    process.execPath,
    [SERVER, "--cert", process.env.MARVENTO_SITES_CERT, "--key", process.env.MARVENTO_SITES_KEY,
      "--port", String(port), "--control-port", String(controlPort)],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the sites server did not get ready within ${startTimeout} ms`));
    }, startTimeout);
    const onData = (chunk) => {
      seen += chunk;
      if (seen.split("\n").includes("ready")) {
        clearTimeout(timer);
        child.stdout.off("data", onData);
        // Later output is the modules' own; pass it on.
        child.stdout.pipe(process.stderr);
        resolve();
      }
    };
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", onData);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`the sites server exited before it was ready (${signal || code})`));
    });
  });

  const base = `http://127.0.0.1:${controlPort}`;
  const request = async (method, pathAndQuery, body) => {
    const response = await fetch(base + pathAndQuery, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const value = await response.json();
    if (!response.ok) throw new Error(`sites control ${method} ${pathAndQuery}: ${value && value.error}`);
    return value;
  };
  const query = (params) => new URLSearchParams(Object.entries(params).filter(([, v]) => v !== undefined)).toString();

  const control = {
    reset: () => request("POST", "/reset"),
    setState: (platform, members) => request("POST", "/state", { ...members, platform }),
    state: (platform) => request("GET", `/state?${query({ platform })}`),
    records: (platform, kind) => request("GET", `/records?${query({ platform, kind })}`),
  };

  let stopping;
  const stop = () => {
    stopping ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    })();
    return stopping;
  };
  return { control, stop };
}
