// Sends external links to the system: a left click on a link that opens a new window (target "_blank"),
// or any link clicked with Ctrl or Shift, goes to the host's link opener when it is a web, mail or phone
// address. Clicks the page already handled, other buttons, and Alt or Meta clicks keep the default.
(() => {
  "use strict";
  const invoke = globalThis.__SOLVA_INVOKE__;
  if (window !== window.top || typeof invoke !== "function") return;

  const openable = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.localName === "a");
    if (!link) return;
    const href = typeof link.href === "string" ? link.href : link.href?.baseVal;
    if (!href) return;
    const target = typeof link.target === "string" ? link.target : link.target?.baseVal;
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!openable.has(url.protocol)) return;
    event.preventDefault();
    invoke("opener.open_url", { url: url.href }).catch(() => {});
  });
})();
