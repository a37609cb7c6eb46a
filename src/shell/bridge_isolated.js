// The shell's side of the bridge, in a script world of its own in the top frame: the only
// script that can post to the program's message handler. It relays the page's requests and
// carries replies and events back as DOM events on the same window.
(() => {
  const channel = window.webkit.messageHandlers.marvento;
  const send = (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail }));
  window.addEventListener("__marvento_ipc_request", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const colon = text.indexOf(":");
    if (colon < 1) return;
    const id = text.slice(0, colon);
    channel.postMessage(text.slice(colon + 1)).then(
      (reply) => send("__marvento_ipc_reply", id + ":" + reply),
      (error) => send("__marvento_ipc_reply", id + ":0" + String(error && error.message ? error.message : error)),
    );
  });
  window.__marventoDeliver = (message) => send("__marvento_ipc_event", message);
  // The page's side may have started first and be holding its calls: tell it the relay listens.
  window.addEventListener("__marvento_ipc_hello", () => send("__marvento_ipc_ready"));
  send("__marvento_ipc_ready");
})();
