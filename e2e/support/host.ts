import { chmod, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { spawn, type ChildProcess } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterEach, beforeEach } from "vitest";
import { chromiumPath } from "./browser";
import { hostBinary } from "./paths";

/** The app origin the desktop host serves its embedded interface on. */
export const appOrigin = "https://solva.localhost";

export interface HostFolders {
  /** XDG_CONFIG_HOME of the host: its settings folder is com.kerno.desktop inside. */
  config: string;
  /** XDG_DATA_HOME of the host: its Chromium profile lives inside. */
  data: string;
  remove(): Promise<void>;
}

/** Fresh settings and profile folders; pass the same folders to several starts to see what persists. */
export async function hostFolders(): Promise<HostFolders> {
  const root = await mkdtemp(join(tmpdir(), "solva-host-"));
  return { config: join(root, "config"), data: join(root, "data"), remove: () => rm(root, { recursive: true, force: true, maxRetries: 5 }) };
}

export interface RunningHost {
  child: ChildProcess;
  /** Everything the host wrote on stderr. */
  stderr(): string;
  /** The exit code (or signal name) once the host has ended. */
  exited: Promise<number | string>;
  /** The DevTools port given to the host in SOLVA_DEVTOOLS_PORT. */
  devToolsPort: number;
  /** Playwright attached to the host's Chromium through that port. */
  browser: Browser;
  /** The app window's page. */
  page: Page;
  /** Ends the host (TERM, then KILL) if it still runs, and detaches. */
  stop(): Promise<number | string>;
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

/**
 * Chromium with fake camera and microphone: these machines have no media devices. Only the devices are fake;
 * the permission prompt is not (no --use-fake-ui-for-media-stream), so the host's grants are what is tested.
 */
async function chromiumWithFakeDevices(folder: string): Promise<string> {
  const wrapper = join(folder, "chromium-fake-devices");
  await writeFile(wrapper, `#!/bin/sh\nexec "${chromiumPath}" --use-fake-device-for-media-stream "$@"\n`);
  await chmod(wrapper, 0o755);
  return wrapper;
}

async function waitFor<T>(what: string, attempt: () => Promise<T | undefined>, exited: Promise<unknown>, timeoutMs = 45_000): Promise<T> {
  let ended = false;
  void exited.then(() => (ended = true));
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await attempt().catch(() => undefined);
    if (value !== undefined) return value;
    if (ended) throw new Error(`the host ended before ${what}`);
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * Attaches Playwright to a host's Chromium on its DevTools port once the app page has loaded with the bridge;
 * fails early when `exited` settles first.
 */
export async function attachToApp(port: number, exited: Promise<unknown>): Promise<{ browser: Browser; page: Page }> {
  let lastSeen = "";
  try {
    // Attach only once the host has sent the window to the app, so Playwright never joins mid set-up.
    await waitFor(
      "the app page to load",
      async () => {
        const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()) as { type: string; url: string }[];
        return targets.some((target) => target.type === "page" && target.url.startsWith(appOrigin)) ? true : undefined;
      },
      exited,
    );
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    const page = await waitFor(
      "the app page",
      async () => {
        const pages = browser.contexts().flatMap((context) => context.pages());
        lastSeen = pages.map((p) => p.url()).join(", ");
        const found = pages.find((p) => p.url().startsWith(appOrigin));
        if (!found) return undefined;
        await found.waitForFunction(() => document.readyState === "complete" && (window as unknown as { __SOLVA_DESKTOP__?: boolean }).__SOLVA_DESKTOP__ === true, undefined, { timeout: 5_000 });
        return found;
      },
      exited,
    );
    return { browser, page };
  } catch (error) {
    throw new Error(`${error instanceof Error ? error.message : error} (pages: ${lastSeen || "none"})`);
  }
}

/**
 * Starts build/host/solva inside the current desktop (scripts/with-desktop), with its DevTools port open,
 * and attaches Playwright once the app page has loaded.
 */
export async function startHost(folders: HostFolders, env: NodeJS.ProcessEnv = {}): Promise<RunningHost> {
  const port = await freePort();
  const child = spawn(hostBinary, [], {
    stdio: ["ignore", "ignore", "pipe"],
    env: {
      ...process.env,
      XDG_CONFIG_HOME: folders.config,
      XDG_DATA_HOME: folders.data,
      SOLVA_DEVTOOLS_PORT: String(port),
      SOLVA_CHROMIUM: await chromiumWithFakeDevices(folders.config.replace(/config$/, "")),
      ...env,
    },
  });
  let stderr = "";
  child.stderr!.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise<number | string>((resolve) => {
    child.on("exit", (code, signal) => resolve(code ?? signal ?? "unknown"));
    child.on("error", () => resolve("spawn-error"));
  });
  const fail = (error: unknown) => new Error(`${error instanceof Error ? error.message : error}; host stderr:\n${stderr}`);

  let attached: { browser: Browser; page: Page };
  try {
    attached = await attachToApp(port, exited);
  } catch (error) {
    child.kill("SIGKILL");
    throw fail(error);
  }
  const { browser, page } = attached;

  return {
    child,
    stderr: () => stderr,
    exited,
    devToolsPort: port,
    browser,
    page,
    async stop() {
      await browser.close().catch(() => {});
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
        await exited;
        clearTimeout(timer);
      }
      return exited;
    },
  };
}

/** Runs a command to its end and returns its exit code and output. */
export function run(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Promise<{ code: number | null; stdout: string; stderr: string }> {
  return new Promise((resolve) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("exit", (code) => resolve({ code, stdout, stderr }));
    child.on("error", (error) => resolve({ code: -1, stdout, stderr: String(error) }));
  });
}

/** The refresh token's entry in the Secret Service, as the host files it. */
const vaultEntry = ["service", "kerno.desktop", "account", "refresh_token"];

/** The stored refresh token as `secret-tool` sees it; "" when there is none. */
export async function vaultToken(): Promise<string> {
  return (await run("secret-tool", ["lookup", ...vaultEntry])).stdout;
}

/**
 * Per-test set-up for files that start the host: fresh settings and profile folders and an empty vault entry
 * before each test; after it, every host started through `start` is stopped and the folders are removed.
 */
export function hostPerTest() {
  let folders: HostFolders | undefined;
  let hosts: RunningHost[] = [];
  beforeEach(async () => {
    folders = await hostFolders();
    await run("secret-tool", ["clear", ...vaultEntry]);
  });
  afterEach(async () => {
    await Promise.all(hosts.map((host) => host.stop()));
    hosts = [];
    await folders?.remove();
    folders = undefined;
  });
  const current = (): HostFolders => {
    if (!folders) throw new Error("host folders exist only inside a test");
    return folders;
  };
  return {
    /** This test's folders. */
    get folders(): HostFolders {
      return current();
    },
    /** Starts a host on this test's folders; it is stopped after the test. */
    async start(env: NodeJS.ProcessEnv = {}): Promise<RunningHost> {
      const host = await startHost(current(), env);
      hosts.push(host);
      return host;
    },
  };
}

type Invoke = (method: string, params?: unknown) => Promise<unknown>;

/** Calls a desktop command through the page's bridge; answers `{ok, value}` either way. */
export function invoke(page: Page, method: string, params?: unknown): Promise<{ ok: boolean; value: unknown }> {
  return page.evaluate(
    async ([method, params]) => {
      const call = (window as unknown as { __SOLVA_INVOKE__: Invoke }).__SOLVA_INVOKE__;
      try {
        return { ok: true, value: await call(method as string, params) };
      } catch (error) {
        return { ok: false, value: error };
      }
    },
    [method, params] as const,
  );
}
