// The desktop bridge, injected by the host before any script of every document in the window.
// Page contract (used by src/services/desktop.ts):
//   window.__SOLVA_DESKTOP__ === true            the page runs inside the desktop host
//   window.__SOLVA_INVOKE__(method, params?)      -> Promise; resolves with the command's JSON value,
//                                                  rejects with a plain string (unknown command, bad argument,
//                                                  or the command's own error text)
// Commands: the desktop commands (get_refresh_token, save_refresh_token, ...) and the host services
// "notification.notify", "notification.request_permission", "notification.is_permission_granted",
// "opener.open_url", "process.exit", "process.restart".
// Transport: requests go to the host through the binding __solvaPost as JSON {id, method, params}; the host
// answers by calling __SOLVA_BRIDGE_ANSWER__({id, ok, result | error}) in this document. The host only answers
// calls from the top frame of the app origin; anywhere else the bridge is not installed.
(() => {
  "use strict";
  if (window !== window.top || globalThis.__SOLVA_DESKTOP__) return;
  // The binding is looked up at each call: after a cross-process navigation Chromium may install it
  // only after this script has run (seen with Chromium 156 on the first load of a new profile).
  // Requests made before it appears wait for it (bounded, then rejected).
  const post = (payload, attempt = 0) => {
    if (typeof globalThis.__solvaPost === "function") return globalThis.__solvaPost(payload);
    if (attempt >= 300) throw new Error("no binding");
    setTimeout(() => {
      try {
        post(payload, attempt + 1);
      } catch (error) {
        fail(JSON.parse(payload).id, error);
      }
    }, 10);
  };
  const fail = (id, error) => {
    const entry = pending.get(id);
    pending.delete(id);
    entry?.reject(`the desktop host is not reachable: ${error}`);
  };
  const pending = new Map();
  let nextId = 1;

  const constant = (name, value) =>
    Object.defineProperty(globalThis, name, { value, writable: false, enumerable: false, configurable: false });

  constant("__SOLVA_BRIDGE_ANSWER__", (reply) => {
    const entry = reply && pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.result === undefined ? null : reply.result);
    else entry.reject(typeof reply.error === "string" ? reply.error : "command failed");
  });

  constant("__SOLVA_INVOKE__", (method, params) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      let payload;
      try {
        payload = JSON.stringify({ id, method, params: params === undefined ? null : params });
      } catch (error) {
        reject(`arguments of "${method}" are not JSON: ${error}`);
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        post(payload);
      } catch (error) {
        fail(id, error);
      }
    }),
  );

  constant("__SOLVA_DESKTOP__", true);
})();
