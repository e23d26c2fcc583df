// Replaces the page's Notification API with the host's notification service.
// Permission: "default" at load, settled at once to "denied" (the page has not asked in this document yet);
// requestPermission() asks the host and keeps its answer, "prompt" answers reading as "default".
(() => {
  "use strict";
  const invoke = globalThis.__SOLVA_INVOKE__;
  if (window !== window.top || typeof invoke !== "function") return;

  let permission = "default";

  class Notification extends EventTarget {
    #options;
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      this.#options = Object.freeze(Object.assign(options ?? {}, {}));
      this.onclick = this.onshow = this.onerror = this.onclose = null;
      invoke("notification.notify", { options: { ...this.#options, title: String(title) } }).catch(() => {});
      this.title = String(title);
    }
    get body() { return this.#options.body ?? ""; }
    get icon() { return this.#options.icon ?? ""; }
    get tag() { return this.#options.tag ?? ""; }
    get data() { return this.#options.data ?? null; }
    close() {}

    static get permission() { return permission; }
    static set permission(_value) { throw new Error("Readonly property"); }
    static get maxActions() { return 0; }

    static async requestPermission(callback) {
      const answer = await invoke("notification.request_permission", {});
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      if (typeof callback === "function") callback(permission);
      return permission;
    }
  }

  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
  permission = permission === "granted" ? "granted" : "denied";
})();
