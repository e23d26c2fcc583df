// The real desktop host (build/host/solva) with the real Chromium, in the private desktop of scripts/with-desktop:
// Xvfb, openbox, a private session bus and an unlocked throw-away gnome-keyring.
import { readFile, readdir, readlink, realpath, mkdir, writeFile, chmod } from "node:fs/promises";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { describe, expect, test } from "../support/fixtures";
import { hostBinary } from "../support/paths";
import { appOrigin, attachToApp, hostPerTest, invoke, run, vaultToken } from "../support/host";

type Invoke = (method: string, params?: unknown) => Promise<unknown>;

async function solvaWindow(): Promise<string> {
  const found = await run("xdotool", ["search", "--sync", "--onlyvisible", "--class", "Solva"]);
  const id = found.stdout.trim().split("\n")[0];
  if (!id) throw new Error(`no Solva window: ${found.stderr}`);
  return id;
}

const hosts = hostPerTest();
const start = hosts.start;

/** Hosts running on the given settings folder, found by their program and environment (a relaunched host is no child of the test). */
async function hostsOn(configFolder: string): Promise<number[]> {
  const program = await realpath(hostBinary);
  const found: number[] = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    if ((await readlink(`/proc/${entry}/exe`).catch(() => "")) !== program) continue;
    const environment = (await readFile(`/proc/${entry}/environ`, "utf8").catch(() => "")).split("\0");
    if (environment.includes(`XDG_CONFIG_HOME=${configFolder}`)) found.push(Number(entry));
  }
  return found;
}

const alive = (pid: number) => readFile(`/proc/${pid}/stat`, "utf8").then((stat) => !/^\d+ \(.*\) Z/.test(stat), () => false);

describe("desktop host start-up failures", () => {
  // Stand-ins for a broken or outdated Chromium, which cannot be installed here: a missing program, one that
  // ends at once, and one that answers the protocol as Chromium 100 would.
  const oldChromium = `#!/usr/bin/env node
const fs = require("node:fs");
let buffer = "";
fs.createReadStream(null, { fd: 3 }).on("data", (chunk) => {
  buffer += chunk;
  let end;
  while ((end = buffer.indexOf("\\0")) >= 0) {
    const { id } = JSON.parse(buffer.slice(0, end));
    buffer = buffer.slice(end + 1);
    fs.writeSync(4, JSON.stringify({ id, result: { product: "Chrome/100.0.4896.60" } }) + "\\0");
  }
});
`;
  test.each([
    ["no Chromium", null, /cannot start .*No such file or directory/],
    ["Chromium ends before the page loads", "#!/bin/sh\nexit 0\n", /closed the DevTools pipe/],
    ["Chromium too old", oldChromium, /Chrome\/100\.0\.4896\.60 is too old/],
  ])("%s: a clear error on stderr and a non-zero exit", async (_name, script, message) => {
    const program = join(hosts.folders.config, "..", "fake-chromium");
    if (script) {
      await writeFile(program, script);
      await chmod(program, 0o755);
    }
    const result = await run(hostBinary, [], {
      ...process.env,
      XDG_CONFIG_HOME: hosts.folders.config,
      XDG_DATA_HOME: hosts.folders.data,
      SOLVA_CHROMIUM: program,
    });
    expect(result.code).toBe(1);
    expect(result.stderr).toMatch(/^solva: the window could not start: /m);
    expect(result.stderr).toMatch(message);
  });
});

describe("desktop host", () => {
  test("boots the embedded interface on the app origin with the bridge and development settings", async () => {
    const host = await start({ SOLVA_API_BASE_URL: "http://127.0.0.1:8787", SOLVA_SUPABASE_ANON_KEY: "" });
    const { page } = host;
    expect(new URL(page.url()).origin).toBe(appOrigin);
    const facts = await page.evaluate(() => ({
      secure: window.isSecureContext,
      title: document.title,
      scripts: document.scripts.length,
      dev: (window as unknown as { __SOLVA_DEV_SETTINGS__?: unknown }).__SOLVA_DEV_SETTINGS__,
    }));
    expect(facts).toMatchObject({ secure: true, title: "Solva", dev: { apiBaseUrl: "http://127.0.0.1:8787" } });
    expect(facts.dev).not.toHaveProperty("supabaseAnonKey");
    expect(facts.scripts).toBeGreaterThan(0);

    // Client routes answer the page; missing files and API paths answer 404; types follow the file.
    const answers = await page.evaluate(async () => {
      const script = document.querySelector<HTMLScriptElement>("script[src]")!.src;
      const probe = async (path: string) => {
        const response = await fetch(path);
        const body = await response.text();
        return { status: response.status, type: response.headers.get("content-type"), page: body.includes('id="root"') };
      };
      return {
        route: await probe("/app"),
        deep: await probe("/assistir/AB12CD"),
        script: await probe(script),
        missingAsset: await probe("/assets/missing-file.js"),
        api: await probe("/api/v1/users/me"),
      };
    });
    expect(answers.route).toEqual({ status: 200, type: "text/html; charset=utf-8", page: true });
    expect(answers.deep).toEqual({ status: 200, type: "text/html; charset=utf-8", page: true });
    expect(answers.script).toMatchObject({ status: 200, type: "text/javascript; charset=utf-8", page: false });
    expect(answers.missingAsset.status).toBe(404);
    expect(answers.api.status).toBe(404);
  });

  test("the bridge rejects unknown commands and wrongly typed arguments before they run", async () => {
    const { page } = await start();
    const cases: [string, unknown, RegExp][] = [
      ["no_such_command", {}, /unknown command "no_such_command"/],
      ["Get_Refresh_Token", {}, /unknown command/],
      ["publish_native_broadcast_tracks", { source_kind: "display", source_id: "display-0", room: "s:1" }, /unknown command/],
      ["save_refresh_token", {}, /missing argument "token" for command "save_refresh_token"/],
      ["save_refresh_token", { token: 42 }, /invalid argument "token" for command "save_refresh_token"/],
      ["set_hardware_acceleration_disabled", { disabled: "true" }, /invalid argument "disabled"/],
    ];
    for (const [method, params, error] of cases) {
      const answer = await invoke(page, method, params);
      expect(answer.ok, method).toBe(false);
      expect(typeof answer.value, method).toBe("string");
      expect(answer.value as string, method).toMatch(error);
    }
    // Nothing reached the vault or the settings file.
    expect(await vaultToken()).toBe("");
    await expect(readFile(join(hosts.folders.config, "com.kerno.desktop", "hardware_acceleration_disabled"))).rejects.toThrow();
  });

  test("calls from a frame other than the app's top frame are refused", async () => {
    const { page } = await start();
    const answer = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const frame = document.createElement("iframe");
          frame.srcdoc = "<p>frame</p>";
          frame.onload = () => {
            const inner = frame.contentWindow as unknown as { __solvaPost?: (p: string) => void; __SOLVA_BRIDGE_ANSWER__?: unknown };
            inner.__SOLVA_BRIDGE_ANSWER__ = resolve;
            inner.__solvaPost!(JSON.stringify({ id: 1, method: "get_hardware_acceleration_disabled", params: {} }));
          };
          document.body.append(frame);
        }),
    );
    expect(answer).toMatchObject({ id: 1, ok: false });
    expect((answer as { error: string }).error).toMatch(/only available to the app's own page/);
  });

  test("hardware-acceleration switch: set writes exactly 1 or 0, get reads it back", async () => {
    const { page } = await start();
    const file = join(hosts.folders.config, "com.kerno.desktop", "hardware_acceleration_disabled");
    expect(await invoke(page, "get_hardware_acceleration_disabled")).toEqual({ ok: true, value: false });
    for (const disabled of [true, false, true]) {
      expect(await invoke(page, "set_hardware_acceleration_disabled", { disabled })).toEqual({ ok: true, value: null });
      expect(await readFile(file, "utf8")).toBe(disabled ? "1" : "0");
      expect(await invoke(page, "get_hardware_acceleration_disabled")).toEqual({ ok: true, value: disabled });
    }
    await writeFile(file, " 1\n");
    expect(await invoke(page, "get_hardware_acceleration_disabled")).toEqual({ ok: true, value: true });
  });

  test("the refresh token lives in the Secret Service, visible to secret-tool and to the next run", async () => {
    const first = await start();
    expect(await invoke(first.page, "get_refresh_token")).toEqual({ ok: true, value: null });
    expect(await invoke(first.page, "delete_refresh_token")).toEqual({ ok: true, value: null });
    expect(await invoke(first.page, "save_refresh_token", { token: "first-token" })).toEqual({ ok: true, value: null });
    expect(await invoke(first.page, "save_refresh_token", { token: "rt-äö-second" })).toEqual({ ok: true, value: null });
    expect(await invoke(first.page, "get_refresh_token")).toEqual({ ok: true, value: "rt-äö-second" });
    expect(await vaultToken()).toBe("rt-äö-second");
    expect(first.stderr()).not.toContain("rt-äö-second");
    await first.stop();

    const second = await start();
    expect(await invoke(second.page, "get_refresh_token")).toEqual({ ok: true, value: "rt-äö-second" });
    expect(await invoke(second.page, "save_refresh_token", { token: "" })).toEqual({ ok: true, value: null });
    expect(await invoke(second.page, "get_refresh_token")).toEqual({ ok: true, value: "" });
    expect(await invoke(second.page, "delete_refresh_token")).toEqual({ ok: true, value: null });
    expect(await invoke(second.page, "get_refresh_token")).toEqual({ ok: true, value: null });
  });

  test("camera and microphone open without a prompt", async () => {
    const { page } = await start();
    const result = await page.evaluate(async () => {
      const states = await Promise.all(
        (["camera", "microphone"] as PermissionName[]).map(async (name) => (await navigator.permissions.query({ name })).state),
      );
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
      const kinds = stream.getTracks().map((track) => track.kind).sort();
      stream.getTracks().forEach((track) => track.stop());
      return { states, kinds };
    });
    expect(result).toEqual({ states: ["granted", "granted"], kinds: ["audio", "video"] });
  });

  test("notifications go to the desktop notification service over D-Bus", async () => {
    const monitor = spawn("dbus-monitor", ["--session", "interface='org.freedesktop.Notifications',member='Notify'"]);
    let seen = "";
    monitor.stdout.on("data", (chunk) => (seen += chunk));
    try {
      const { page } = await start();
      const permission = await page.evaluate(async () => {
        const before = Notification.permission;
        const answer = await Notification.requestPermission();
        let readonly = "";
        try {
          (Notification as unknown as { permission: string }).permission = "granted";
        } catch (error) {
          readonly = (error as Error).message;
        }
        new Notification("Solva", { body: "Ana está ligando" });
        return { before, answer, after: Notification.permission, readonly };
      });
      expect(permission).toEqual({ before: "denied", answer: "granted", after: "granted", readonly: "Readonly property" });
      await expect.poll(() => seen, { timeout: 10_000 }).toContain("Ana está ligando");
      expect(seen).toContain('string "Solva"');
    } finally {
      monitor.kill();
    }
  });

  test("external addresses go to the system's handler; the window never leaves the app", async () => {
    const bin = join(hosts.folders.config, "..", "bin");
    const opened = join(hosts.folders.config, "..", "opened.txt");
    await mkdir(bin, { recursive: true });
    // Stands in for the user's browser, which cannot run here: records what the system was asked to open.
    await writeFile(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`);
    await chmod(join(bin, "xdg-open"), 0o755);
    const { page, browser } = await start({ PATH: `${bin}:${process.env.PATH}` });

    const answers = await page.evaluate(async () => {
      const call = (window as unknown as { __SOLVA_INVOKE__: Invoke }).__SOLVA_INVOKE__;
      const attempt = (p: Promise<unknown>) => p.then(() => "ok", (e) => String(e));
      const link = document.createElement("a");
      link.href = "https://example.com/from-link";
      link.target = "_blank";
      link.textContent = "link";
      document.body.append(link);
      link.click();
      return {
        popup: window.open("https://example.com/from-window-open"),
        mail: await attempt(call("opener.open_url", { url: "mailto:ana@example.com" })),
        file: await attempt(call("opener.open_url", { url: "file:///etc/passwd" })),
        withProgram: await attempt(call("opener.open_url", { url: "https://example.com", with: "/bin/sh" })),
      };
    });
    expect(answers).toEqual({
      popup: null,
      mail: "ok",
      file: expect.stringMatching(/only web, mail and phone addresses/),
      withProgram: expect.stringMatching(/not supported/),
    });
    await page.evaluate(() => (location.href = "https://example.com/navigated"));
    await expect
      .poll(async () => (await readFile(opened, "utf8").catch(() => "")).split("\n").filter(Boolean).sort(), { timeout: 10_000 })
      .toEqual(["https://example.com/from-link", "https://example.com/from-window-open", "https://example.com/navigated", "mailto:ana@example.com"]);
    expect(new URL(page.url()).origin).toBe(appOrigin);
    expect(browser.contexts().flatMap((context) => context.pages())).toHaveLength(1);
  });

  test("Ctrl+N opens no window, and closing the window ends the host with code 0", async () => {
    const host = await start();
    const { page } = host;
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      window.addEventListener("keydown", (event) => {
        if (event.key !== "Control") seen.push(`${event.ctrlKey ? "ctrl+" : ""}${event.key}:${event.defaultPrevented}`);
      });
    });
    const windowId = await solvaWindow();
    await run("xdotool", ["windowactivate", "--sync", windowId]);
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+n", "ctrl+t", "x"]);
    // The last key reaching this page shows the shortcuts before it were handled here, not by a new window.
    await page.waitForFunction(() => (window as unknown as { seen: string[] }).seen.includes("x:false"), undefined, { timeout: 10_000 });
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual(["ctrl+n:true", "ctrl+t:true", "x:false"]);
    expect(host.browser.contexts().flatMap((context) => context.pages())).toHaveLength(1);
    expect((await run("xdotool", ["search", "--onlyvisible", "--class", "Solva"])).stdout.trim().split("\n")).toHaveLength(1);

    await run("xdotool", ["windowactivate", "--sync", windowId, "key", "alt+F4"]);
    expect(await host.exited).toBe(0);
  });

  test("a crashed renderer is replaced by a fresh load of the app", async () => {
    const { page } = await start();
    await page.evaluate(() => ((window as unknown as { beforeCrash: boolean }).beforeCrash = true));
    const devtools = await page.context().newCDPSession(page);
    await devtools.send("Page.crash").catch(() => {});
    // Playwright gives up on a crashed page; the protocol session on the same window outlives the crash.
    const state = async () => {
      const answer = await devtools.send("Runtime.evaluate", {
        expression: "[globalThis.__SOLVA_DESKTOP__ === true, globalThis.beforeCrash === true, document.readyState]",
        returnByValue: true,
      });
      return answer.result.value as unknown;
    };
    await expect.poll(() => state().catch((error) => String(error)), { timeout: 20_000 }).toEqual([true, false, "complete"]);
  });

  test("process.restart ends this host with code 0 and starts a new one that opens the app again", async () => {
    const first = await start();
    expect(await invoke(first.page, "set_hardware_acceleration_disabled", { disabled: true })).toEqual({ ok: true, value: null });
    // The answer races the window closing, so the page may never see it; the exit code tells.
    await invoke(first.page, "process.restart").catch(() => {});
    expect(await first.exited).toBe(0);

    let relaunched: number[] = [];
    await expect.poll(async () => (relaunched = await hostsOn(hosts.folders.config)), { timeout: 15_000 }).toHaveLength(1);
    const [pid] = relaunched;
    expect(pid).not.toBe(first.child.pid);
    const gone = new Promise<void>((resolve) => {
      const timer = setInterval(async () => {
        if (!(await alive(pid))) {
          clearInterval(timer);
          resolve();
        }
      }, 100);
    });
    try {
      // Same environment, so the new host opens the same DevTools port; its app page has a working bridge
      // and sees the setting the first run stored.
      const { browser, page } = await attachToApp(first.devToolsPort, gone);
      expect(await invoke(page, "get_hardware_acceleration_disabled")).toEqual({ ok: true, value: true });
      await invoke(page, "process.exit", { code: 0 }).catch(() => {});
      await browser.close().catch(() => {});
      await Promise.race([gone, new Promise((resolve) => setTimeout(resolve, 10_000))]);
      expect(await alive(pid)).toBe(false);
    } finally {
      // An orderly end first, so the relaunched host takes its Chromium with it.
      if (await alive(pid)) {
        process.kill(pid, "SIGTERM");
        await Promise.race([gone, new Promise((resolve) => setTimeout(resolve, 10_000))]);
        if (await alive(pid)) process.kill(pid, "SIGKILL");
      }
    }
  });

  test("a second start shows the running window and ends with code 0", async () => {
    const first = await start();
    const second = spawn(first.child.spawnfile, [], {
      env: { ...process.env, XDG_CONFIG_HOME: hosts.folders.config, XDG_DATA_HOME: hosts.folders.data },
      stdio: "ignore",
    });
    const code = await new Promise((resolve) => second.on("exit", resolve));
    expect(code).toBe(0);
    expect(await invoke(first.page, "get_hardware_acceleration_disabled")).toEqual({ ok: true, value: false });
  });
});
