// The page's side of the bridge, placed at document start into the top frame of every page.
// It reaches the program only through DOM events on its own window, which the shell's script
// in an isolated world answers; frames of other origins cannot touch that window.
(() => {
  if (Object.prototype.hasOwnProperty.call(window, "__MARVENTO_INTERNALS__")) return;
  const REQUEST = "__marvento_ipc_request";
  const REPLY = "__marvento_ipc_reply";
  const EVENT = "__marvento_ipc_event";
  const HELLO = "__marvento_ipc_hello";
  const READY = "__marvento_ipc_ready";
  // Taken now, before any page script can replace them.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const CustomEventCtor = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const URLCtor = URL;
  const freeze = Object.freeze;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;

  // The relay in the isolated world may start after this script and after the page's first
  // calls: requests wait until it says it listens. Whichever side starts second completes the
  // handshake (the relay answers HELLO, or announces READY when it starts).
  let relayReady = false;
  const waiting = [];
  const send = (detail) => dispatch.call(window, new CustomEventCtor(REQUEST, { detail }));
  addListener.call(window, READY, () => {
    if (relayReady) return;
    relayReady = true;
    for (const detail of waiting.splice(0)) send(detail);
  });

  addListener.call(window, REPLY, (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const colon = text.indexOf(":");
    const id = Number(text.slice(0, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const body = text.slice(colon + 2);
    if (text.charAt(colon + 1) !== "1") {
      call.reject(body);
      return;
    }
    let value = null;
    try {
      value = parse(body);
    } catch (_) {}
    call.resolve(value);
  });

  addListener.call(window, EVENT, (event) => {
    if (typeof event.detail !== "string") return;
    let message;
    try {
      message = parse(event.detail);
    } catch (_) {
      return;
    }
    for (const id of message.ids || []) {
      const listener = handlers.get(id);
      if (!listener || listener.event !== message.event) continue;
      try {
        listener.handler(message.payload);
      } catch (error) {
        console.error(error);
      }
    }
  });

  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      let text;
      try {
        text = stringify([String(command), args === undefined || args === null ? {} : args]);
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      if (relayReady) send(id + ":" + text);
      else waiting.push(id + ":" + text);
    });

  const listen = (event, handler) => {
    const id = nextId++;
    // Registered before asking, so an event sent right after the shell admits it is not lost;
    // the shell delivers only to ids it admitted.
    handlers.set(id, { event: String(event), handler });
    return invoke("shell|event.listen", { event: String(event), handler: id }).then(
      () => () => {
        if (handlers.delete(id)) invoke("shell|event.unlisten", { event: String(event), eventId: id }).catch(() => {});
      },
      (error) => {
        handlers.delete(id);
        throw error;
      },
    );
  };

  const openUrl = (url) => invoke("shell|opener.open_url", { url: String(url) });

  const log = (level) => (message) => invoke("shell|log", { level, message: String(message) });

  const define = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, enumerable: false, configurable: false });
  define("__MARVENTO_INTERNALS__", freeze({ invoke }));
  define(
    "__MARVENTO__",
    freeze({
      core: freeze({ invoke }),
      event: freeze({ listen }),
      opener: freeze({ openUrl }),
      log: freeze({ trace: log(5), debug: log(4), info: log(3), warn: log(2), error: log(1) }),
    }),
  );

  // Links meant for a new window go to the system browser instead of the page.
  const EXTERNAL = ["http:", "https:", "mailto:", "tel:"];
  addListener.call(window, "click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    const link = path.find((node) => node && node.tagName === "A");
    if (!link || typeof link.href !== "string" || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let address;
    try {
      address = new URLCtor(link.href);
    } catch (_) {
      return;
    }
    if (!EXTERNAL.includes(address.protocol)) return;
    event.preventDefault();
    openUrl(link.href).catch((error) => console.warn(error));
  });

  dispatch.call(window, new CustomEventCtor(HELLO));
})();
