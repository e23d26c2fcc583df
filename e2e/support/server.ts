import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startProcess } from "./process";
import { distDir, serverBinary } from "./paths";

export interface ReferenceService {
  /** Base address, such as http://127.0.0.1:40123 (no trailing slash). */
  url: string;
  /** The throw-away folder holding the database and the generated secrets. */
  dataDir: string;
  stop(): Promise<void>;
}

/**
 * Starts the reference service on a free loopback port with a fresh database,
 * serving the built interface same-origin. The service prints "listening on <url>" when ready.
 */
export async function startReferenceService(
  options: { env?: NodeJS.ProcessEnv; args?: string[] } = {},
): Promise<ReferenceService> {
  const dataDir = await mkdtemp(join(tmpdir(), "solva-service-"));
  const { process, match } = await startProcess(
    serverBinary,
    ["--listen", "127.0.0.1:0", "--db", join(dataDir, "solva.db"), "--web-root", distDir, ...(options.args ?? [])],
    { env: { ...globalThis.process.env, ...options.env }, ready: /listening on (http:\/\/\S+)/ },
  );
  return {
    url: match[1].replace(/\/$/, ""),
    dataDir,
    async stop() {
      await process.stop();
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

/** A user made through the service's own API, with the password used. */
export interface TestUser {
  email: string;
  username: string;
  password: string;
  displayName: string;
}

let userCounter = 0;

/** A fresh, unique set of account details. */
export function newUserDetails(prefix = "user"): TestUser {
  userCounter += 1;
  const tag = `${prefix}${Date.now().toString(36)}${userCounter}`;
  return { email: `${tag}@example.com`, username: tag, password: "correct horse battery", displayName: `Test ${tag}` };
}
