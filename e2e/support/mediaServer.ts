import { randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { AccessToken, type VideoGrant } from "livekit-server-sdk";
import { repoRoot } from "./paths";
import { startProcess } from "./process";

export interface MediaServer {
  /** Signalling address, such as ws://127.0.0.1:40123. */
  url: string;
  /** The same server over HTTP, for the room service and validation. */
  httpUrl: string;
  apiKey: string;
  apiSecret: string;
  /** Process id of the server, for measurements. */
  pid: number;
  output(): string;
  stop(): Promise<void>;
}

/** Starts the development media server on a free loopback port with a fresh key pair. */
export async function startMediaServer(): Promise<MediaServer> {
  const apiKey = "test-key";
  const apiSecret = randomBytes(24).toString("hex");
  // Node itself runs the server (tsx as a loader), so the process is the server: stopping and measuring it is direct.
  const { process, match } = await startProcess(
    globalThis.process.execPath,
    ["--import", "tsx", join(repoRoot, "media-server", "src", "main.ts"), "--listen", "127.0.0.1:0"],
    {
      cwd: repoRoot,
      env: { ...globalThis.process.env, SOLVA_LIVEKIT_API_KEY: apiKey, SOLVA_LIVEKIT_API_SECRET: apiSecret },
      ready: /listening on (ws:\/\/\S+)/,
      // TypeScript is compiled on start, which takes a while on a busy machine.
      timeoutMs: 60_000,
    },
  );
  const url = match[1];
  return {
    url,
    httpUrl: url.replace(/^ws/, "http"),
    apiKey,
    apiSecret,
    pid: process.child.pid ?? 0,
    output: process.output,
    async stop() {
      await process.stop();
    },
  };
}

/** An access token for `identity` in `room`, signed with the server's keys; `grant` overrides permissions. */
export async function mintToken(
  server: Pick<MediaServer, "apiKey" | "apiSecret">,
  identity: string,
  room: string,
  grant: Partial<VideoGrant> = {},
  ttl: number | string = "10m",
): Promise<string> {
  const token = new AccessToken(server.apiKey, server.apiSecret, { identity, name: `Name ${identity}`, ttl });
  token.addGrant({ room, roomJoin: true, ...grant });
  return token.toJwt();
}

export interface MediaPageServer {
  /** Address of a page that loads the unmodified livekit-client as `window.LivekitClient` and `window.harness`. */
  url: string;
  stop(): Promise<void>;
}

/**
 * Serves a bare page with the library's own browser build and the small test harness (e2e/support/media-page.js),
 * on an origin of its own, as the app's page is.
 */
export async function startMediaPageServer(): Promise<MediaPageServer> {
  const scripts: Record<string, Buffer> = {
    "/livekit-client.js": await readFile(join(repoRoot, "node_modules", "livekit-client", "dist", "livekit-client.umd.js")),
    "/harness.js": await readFile(join(repoRoot, "e2e", "support", "media-page.js")),
  };
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>media</title>
<script src="/livekit-client.js"></script><script src="/harness.js"></script></head><body></body></html>`;
  const server: Server = createServer((req, res) => {
    const script = scripts[req.url ?? ""];
    if (script) {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      res.end(script);
    } else {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(page);
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
