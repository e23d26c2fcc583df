// Capture sources through the real desktop host: the interface's own capture module, bundled and loaded
// into the host's app page, calls the real bridge and the real X11 capture in the private desktop of
// scripts/with-desktop, with real X client windows beside the host's Chromium window.
import { spawn, type ChildProcess } from "node:child_process";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { afterAll, beforeAll } from "vitest";
import { build } from "vite";
import { describe, expect, test } from "../support/fixtures";
import { hostFolders, startHost, type HostFolders, type RunningHost } from "../support/host";

const root = join(import.meta.dirname, "../..");
const testWindow = join(root, "build/host/capture/capture-test-window");

/** The interface module as the page runs it, exposed on window.__captureModule for the test. */
async function bundledCaptureModule(): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: "silent",
    root,
    resolve: { alias: { "@": join(root, "src") } },
    build: {
      write: false,
      minify: false,
      lib: { entry: join(root, "src/services/capture.ts"), formats: ["iife"], name: "__captureModule" },
    },
  });
  const chunk = (Array.isArray(output) ? output[0] : output) as { output: { code?: string }[] };
  return `${chunk.output[0].code}\nwindow.__captureModule = __captureModule;`;
}

interface OpenWindow {
  child: ChildProcess;
  id: string;
  colour: [number, number, number];
}

/** A real X client painting one colour; resolves once it has painted. */
function openWindow(title: string, hex: string, x: number): Promise<OpenWindow> {
  const child = spawn(testWindow, [title, "janela", "Janela", "320", "240", String(x), "60", hex, hex], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const colour = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (line) => {
      const id = line.match(/^ready (\d+)$/)?.[1];
      if (id) resolve({ child, id, colour });
      else reject(new Error(`test window said: ${line}`));
    });
    child.once("exit", () => reject(new Error("test window ended")));
  });
}

let folders: HostFolders;
let host: RunningHost;
const windows: OpenWindow[] = [];

beforeAll(async () => {
  for (const [i, hex] of ["e02020", "20c040", "2040e0", "f0d000"].entries()) {
    windows.push(await openWindow(`Janela ${i + 1} - Teste`, hex, 20 + i * 340));
  }
  folders = await hostFolders();
  host = await startHost(folders);
  await host.page.addScriptTag({ content: await bundledCaptureModule() });
});

afterAll(async () => {
  await host?.stop();
  await folders?.remove();
  for (const window of windows) window.child.kill();
});

describe("capture sources in the desktop host", () => {
  test("lists the displays and the other programs' windows, never the host's own", async () => {
    const lists = await host.page.evaluate(async () => {
      const capture = (window as any).__captureModule;
      return { displays: await capture.listDisplays(), windows: await capture.listAppWindows() };
    });
    expect(lists.displays.reason).toBeUndefined();
    expect(lists.displays.displays[0]).toMatchObject({ id: "display-0" });
    expect(lists.windows.reason).toBeUndefined();
    const ids = lists.windows.windows.map((w: { id: string }) => w.id);
    for (const window of windows) expect(ids).toContain(window.id);
    const labels = lists.windows.windows.map((w: { label: string }) => w.label);
    expect(labels.some((label: string) => /solva/i.test(label))).toBe(false);
  });

  test("thumbnails of several windows load together and each answer reaches its own window's callback", async () => {
    const keys = windows.map((w) => `app:${w.id}`);
    const result = await host.page.evaluate(async (keys) => {
      const capture = (window as any).__captureModule;
      // The host's invoke function is read-only, so the two-worker limit itself is checked in the
      // module's unit tests; here several captures run through the real bridge at once.
      const centres: Record<string, number[] | null> = {};
      const pending: Promise<void>[] = [];
      await capture.loadThumbnails(keys, () => false, (key: string, url: string | null) => {
        if (!url) {
          centres[key] = null;
          return;
        }
        pending.push(
          (async () => {
            const image = new Image();
            image.src = url;
            await image.decode();
            const canvas = document.createElement("canvas");
            canvas.width = image.width;
            canvas.height = image.height;
            const context = canvas.getContext("2d")!;
            context.drawImage(image, 0, 0);
            const pixel = context.getImageData(image.width >> 1, image.height >> 1, 1, 1).data;
            centres[key] = [image.width, image.height, pixel[0], pixel[1], pixel[2]];
          })(),
        );
      });
      await Promise.all(pending);
      return { centres };
    }, keys);

    for (const window of windows) {
      const centre = result.centres[`app:${window.id}`];
      expect(centre, window.id).not.toBeNull();
      const [width, height, ...rgb] = centre!;
      expect([width, height]).toEqual([320, 240]);
      rgb.forEach((value, i) => expect(Math.abs(value - window.colour[i])).toBeLessThan(24));
    }
  });

  test("frames of a display and failures arrive as the module's records", async () => {
    const answers = await host.page.evaluate(async () => {
      const capture = (window as any).__captureModule;
      const display = await capture.captureSourceFrame("display:display-0", 1280);
      return {
        display: { mime: display.mime, length: display.base64?.length ?? 0, reason: display.reason },
        closed: await capture.captureSourceFrame("app:1"),
        notASource: await capture.captureSourceFrame("screen:0"),
        stopped: await capture.stopNativeCapture(),
        published: await capture.publishNativeBroadcastTracks("browser", "s:b1"),
      };
    });
    expect(answers.display).toMatchObject({ mime: "image/jpeg", reason: undefined });
    expect(answers.display.length).toBeGreaterThan(1000);
    expect(answers.closed).toEqual({ reason: "error", message: "source not found" });
    expect(answers.notASource).toEqual({ reason: "error" });
  });
});
