// Keeps the window an app rather than a browser: the browser's own shortcuts that escape app mode,
// its context menu, pinch and Ctrl+wheel zoom are suppressed, and windows the page opens go to the
// user's browser. Reload keys (F5, Ctrl+R) are left to the interface.
(() => {
  "use strict";
  if (window !== window.top) return;
  const invoke = globalThis.__SOLVA_INVOKE__;

  // [ctrl, shift, alt, key] — key is KeyboardEvent.key lower-cased; letters also match by KeyboardEvent.code.
  const blocked = [
    [true, false, false, "n"], // new window
    [true, true, false, "n"], // incognito window
    [true, false, false, "t"], // new tab
    [true, true, false, "t"], // reopen closed tab
    [true, true, false, "i"], // developer tools
    [true, true, false, "j"],
    [true, true, false, "c"],
    [false, false, false, "f12"],
    [true, false, false, "u"], // view source
    [true, false, false, "p"], // print
    [true, true, false, "p"],
    [true, false, false, "s"], // save page
    [true, false, false, "o"], // open file
    [true, false, false, "h"], // history
    [true, false, false, "j"], // downloads
    [true, false, false, "d"], // bookmark
    [true, true, false, "b"],
    [true, true, false, "o"],
    [true, true, false, "delete"], // clear browsing data
    [true, false, false, "+"], // zoom
    [true, true, false, "+"],
    [true, false, false, "="],
    [true, true, false, "="],
    [true, false, false, "-"],
    [true, true, false, "_"],
    [true, false, false, "0"],
  ];
  const codeKey = (code) => (/^Key[A-Z]$/.test(code) ? code.slice(3).toLowerCase() : code.toLowerCase());
  const isBlocked = (event) => {
    const key = event.key.toLowerCase();
    const code = codeKey(event.code);
    return blocked.some(
      ([ctrl, shift, alt, name]) =>
        ctrl === (event.ctrlKey || event.metaKey) && shift === event.shiftKey && alt === event.altKey &&
        (name === key || name === code || (name === "+" && code === "numpadadd") || (name === "-" && code === "numpadsubtract")),
    );
  };
  window.addEventListener("keydown", (event) => { if (isBlocked(event)) event.preventDefault(); }, true);
  window.addEventListener("contextmenu", (event) => event.preventDefault());
  window.addEventListener("wheel", (event) => { if (event.ctrlKey) event.preventDefault(); }, { capture: true, passive: false });

  const external = /^(https?:|mailto:|tel:)/i;
  const open = (url) => {
    let address;
    try {
      address = new URL(String(url), location.href);
    } catch {
      return null;
    }
    if (address.origin === location.origin) {
      location.assign(address.href);
    } else if (external.test(address.href) && invoke) {
      invoke("opener.open_url", { url: address.href }).catch(() => {});
    }
    return null;
  };
  Object.defineProperty(window, "open", { value: open, writable: false, configurable: false });
})();
