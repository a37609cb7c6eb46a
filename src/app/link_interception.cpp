/*
 * Holds the script that sends clicks on external links to the system's handler.
 */
#include "app/link_interception.hpp"

namespace marvento {

// The guard property keeps a second injection into the same page from adding a second listener,
// which would open links twice. Searching the composed path finds the link when a child element
// was clicked. The default action is cancelled only after every check has passed, so a click the
// script declines keeps its normal effect. Without the public opener object, the call goes through
// the internal invoke function.
const std::string_view kLinkInterceptionScript = R"js((() => {
  if (window.__MARVENTO_LINK_INTERCEPTION__) return;
  Object.defineProperty(window, "__MARVENTO_LINK_INTERCEPTION__", { value: true });
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  const open = (url) => {
    const api = window.__MARVENTO__;
    const call = api && api.opener && typeof api.opener.openUrl === "function"
      ? api.opener.openUrl(url)
      : window.__MARVENTO_INTERNALS__.invoke("shell|opener.open_url", { url });
    Promise.resolve(call).catch((error) => console.warn("[Marvento] opening a link failed:", error));
  };
  // Bubbling listener on the window: the page's own handlers have had their turn.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node && node.tagName === "A");
    if (!link || typeof link.href !== "string" || link.href === "") return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    open(url.href);
  });
})();
)js";

}  // namespace marvento
