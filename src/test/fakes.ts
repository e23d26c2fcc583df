import { vi } from "vitest";

/** One request as the fake service saw it. */
export interface SeenRequest {
  url: string;
  method: string;
  headers: Headers;
  body: string | null;
}

export type FakeHandler = (request: SeenRequest) => Response | Promise<Response>;

/** A fake transport standing in for the network: every `fetch` goes to `handler` and is recorded. */
export function installFakeFetch(handler: FakeHandler) {
  const requests: SeenRequest[] = [];
  vi.stubGlobal("fetch", async (input: string | URL, init: RequestInit = {}) => {
    const request: SeenRequest = {
      url: String(input),
      method: (init.method ?? "GET").toUpperCase(),
      headers: new Headers(init.headers),
      body: typeof init.body === "string" ? init.body : null,
    };
    requests.push(request);
    return handler(request);
  });
  return {
    requests,
    to: (path: string) => requests.filter((request) => request.url.endsWith(path)),
  };
}

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

export function sessionBody(accessToken: string, refreshToken = `r-${accessToken}`, user = { id: "u1", username: "ana", display_name: "Ana" }) {
  return { data: { access_token: accessToken, refresh_token: refreshToken, user } };
}

export type FakeCommand = (args: Record<string, unknown>) => unknown;

/** A fake desktop bridge: the globals the host's start-up script would set, answering from `commands`. */
export function installFakeBridge(commands: Record<string, FakeCommand>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  window.__SOLVA_DESKTOP__ = true;
  window.__SOLVA_INVOKE__ = async (command, args) => {
    calls.push({ command, args });
    const run = commands[command];
    if (!run) throw `unknown command: ${command}`;
    return run(args);
  };
  return { calls, names: () => calls.map((call) => call.command) };
}

export function removeFakeBridge(): void {
  delete window.__SOLVA_DESKTOP__;
  delete window.__SOLVA_INVOKE__;
}

/** A promise with its resolve function, for answers the test releases by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
