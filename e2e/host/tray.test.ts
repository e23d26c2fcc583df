// The host's tray icon in a real notification area: Debian's small stand-alone tray (trayer) in the private desktop.
import { spawn, type ChildProcess } from "node:child_process";
import { afterEach } from "vitest";
import { describe, expect, test } from "../support/fixtures";
import { hostPerTest, run } from "../support/host";

const { start } = hostPerTest();
let tray: ChildProcess | undefined;

afterEach(() => {
  tray?.kill();
});

async function geometry(windowId: string) {
  const shell = (await run("xdotool", ["getwindowgeometry", "--shell", windowId])).stdout;
  const value = (key: string) => Number(new RegExp(`${key}=(\\d+)`).exec(shell)?.[1] ?? NaN);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

describe("tray icon", () => {
  test('"Fechar" in the tray menu ends the host with code 0', async () => {
    tray = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32", "--SetDockType", "true"], {
      stdio: "ignore",
    });
    const trayWindow = (await run("xdotool", ["search", "--sync", "--onlyvisible", "--class", "trayer"])).stdout.trim().split("\n")[0];
    expect(trayWindow).toBeTruthy();

    const host = await start();
    expect(host.stderr()).not.toContain("no notification area");
    // The icon is the tray's only one; wait for trayer to make room for it.
    await expect.poll(async () => (await geometry(trayWindow)).width, { timeout: 10_000 }).toBeGreaterThan(16);
    const area = await geometry(trayWindow);
    const x = String(area.x + Math.floor(area.height / 2));
    const y = String(area.y + Math.floor(area.height / 2));

    await run("xdotool", ["mousemove", "--sync", x, y, "click", "3"]);
    // The menu is "Abrir Solva", "Fechar": Up from no selection picks the last item.
    await run("xdotool", ["search", "--sync", "--onlyvisible", "--class", "com.kerno.desktop"]);
    await run("xdotool", ["key", "Up", "Return"]);
    expect(await host.exited).toBe(0);
  });
});
