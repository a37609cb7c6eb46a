// What both script runners share: the record of bridge calls and the waiting on it.

import { ceiling } from "./time.mjs";

export function callLog() {
  const calls = [];
  const waiters = new Set();
  const matches = (call, command, predicate) =>
    (command === undefined || command === null || call.command === command) && (!predicate || predicate(call));
  return {
    calls,
    push(call) {
      calls.push(call);
      for (const waiter of [...waiters]) {
        if (matches(call, waiter.command, waiter.predicate)) waiter.resolve(call);
      }
    },
    // The earliest matching call, recorded already or still to come; `timeout` is a hang guard
    // (see time.mjs).
    waitForCall(command, { timeout: requested = 10000, predicate } = {}) {
      const timeout = ceiling(requested);
      const found = calls.find((call) => matches(call, command, predicate));
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const waiter = {
          command,
          predicate,
          resolve: (call) => {
            clearTimeout(waiter.timer);
            waiters.delete(waiter);
            resolve(call);
          },
        };
        waiter.timer = setTimeout(() => {
          waiters.delete(waiter);
          const seen = calls.map((call) => call.command).join(", ") || "none";
          reject(new Error(`no bridge call ${command ?? "(any)"} within ${timeout} ms (calls so far: ${seen})`));
        }, timeout);
        waiters.add(waiter);
      });
    },
  };
}

// Runs the test's answer function; a missing answer is {ok: null}, a throwing one answers with
// its message so the script sees a rejection instead of hanging.
export async function answerCall(answer, command, args) {
  let result;
  try {
    result = answer ? await answer(command, structuredClone(args)) : undefined;
  } catch (error) {
    process.stderr.write(`answer(${command}) threw: ${error && error.stack ? error.stack : error}\n`);
    return { error: String(error && error.message ? error.message : error) };
  }
  if (result && Object.prototype.hasOwnProperty.call(result, "error")) return { error: String(result.error) };
  const ok = result && Object.prototype.hasOwnProperty.call(result, "ok") ? result.ok : null;
  return { ok: ok === undefined ? null : ok };
}
