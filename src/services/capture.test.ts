import { afterEach, describe, expect, test, vi } from "vitest";
import { deferred, installFakeBridge, removeFakeBridge } from "@/test/fakes";
import {
  appWindowLabel,
  captureSourceFrame,
  frameToDataUrl,
  isSelectableAppWindow,
  listAppWindows,
  listDisplays,
  loadThumbnails,
  parseSourceKey,
  publishNativeBroadcastTracks,
  sourceKeyForDisplay,
  sourceKeyForWindow,
  stopNativeCapture,
} from "./capture";

afterEach(() => removeFakeBridge());

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

describe("source keys", () => {
  test.each([
    [sourceKeyForDisplay("display-1"), { source_kind: "display", source_id: "display-1" }],
    [sourceKeyForWindow("4194304"), { source_kind: "window", source_id: "4194304" }],
    ["display:", { source_kind: "display", source_id: "" }],
    ["browser", { source_kind: "browser", source_id: "" }],
    ["Browser", null],
    ["browser:1", null],
    ["window:7", null],
    ["", null],
  ])("%j parses to %j", (key, expected) => {
    expect(parseSourceKey(key)).toEqual(expected);
  });
});

describe("window rules", () => {
  test.each([
    [{ label: "notas.txt - Editor de texto", app_name: "Editor" }, true],
    [{ label: "", app_name: "Spotify" }, true],
    [{ label: "  ", app_name: "  " }, false],
    [{ label: "" }, false],
    [{ label: "Documentos", app_name: "Windows Explorer" }, false],
    [{ label: "Taskbar" }, false],
    [{ label: "Start", app_name: "StartMenuExperienceHost" }, false],
    [{ label: "Xbox Game Bar" }, false],
    [{ label: "", app_name: "DWM.EXE" }, false],
    [{ label: "Explorador de Arquivos" }, false],
  ])("%j selectable: %s", (window, expected) => {
    expect(isSelectableAppWindow(window)).toBe(expected);
  });

  test.each([
    [{ label: "Relatório.docx - Microsoft Word", app_name: "WINWORD.EXE" }, "Microsoft Word"],
    [{ label: "Página — Mozilla Firefox" }, "Mozilla Firefox"],
    [{ label: "a – b - c" }, "b - c"], // the en dash comes before the hyphen
    [{ label: "Em – Traço - " }, "Traço -"],
    [{ label: " - começa com separador", app_name: "App" }, "App"],
    [{ label: "Notícia - https://example.com/noticia", app_name: "chrome.exe" }, "chrome"],
    [{ label: "x - HTTP://EXAMPLE.COM", app_name: "Navegador" }, "Navegador"],
    [{ label: `Título - ${"a".repeat(41)}`, app_name: "Leitor.Exe " }, "Leitor"],
    [{ label: `Título - ${"a".repeat(40)}`, app_name: "Leitor" }, "a".repeat(40)],
    [{ label: "Sem separador", app_name: "  " }, "Sem separador"],
    [{ label: "Sem-espaços", app_name: ".exe" }, "Sem-espaços"],
  ])("%j is shown as %j", (window, expected) => {
    expect(appWindowLabel(window)).toBe(expected);
  });

  test.each([
    [{ mime: "image/jpeg", base64: "AAAA" }, "data:image/jpeg;base64,AAAA"],
    [{ mime: "", base64: "AAAA" }, null],
    [{ mime: "image/jpeg", base64: "" }, null],
    [{ reason: "error", message: "capture failed" }, null],
    [null, null],
  ])("frame %j as a data URL: %j", (frame, expected) => {
    expect(frameToDataUrl(frame as never)).toBe(expected);
  });
});

describe("outside the desktop host", () => {
  test("everything answers unavailable without touching the bridge", async () => {
    expect(await listDisplays()).toEqual({ displays: [], reason: "unavailable" });
    expect(await listAppWindows()).toEqual({ windows: [], reason: "unavailable" });
    expect(await captureSourceFrame("display:display-0")).toEqual({ reason: "unavailable" });
    await stopNativeCapture();
    await publishNativeBroadcastTracks("browser", "s:1");
  });
});

describe("inside the desktop host", () => {
  test("displays come from the host, reduced to id and label", async () => {
    const bridge = installFakeBridge({
      list_displays: () => [{ id: "display-0", label: "DP-1", extra: 1 }],
    });
    expect(await listDisplays()).toEqual({ displays: [{ id: "display-0", label: "DP-1" }] });
    expect(bridge.names()).toEqual(["list_displays"]);
  });

  test.each([
    ["an empty list", () => []],
    [
      "a failure",
      () => {
        throw "boom";
      },
    ],
  ])("after %s from the host, the window shell's monitors stand in", async (_, hostAnswer) => {
    installFakeBridge({
      list_displays: hostAnswer,
      "window.available_monitors": () => [
        { name: " HDMI-1 ", size: { width: 3840, height: 2160 } },
        { name: "", size: { width: 1920, height: 1080 } },
        { name: null, size: { width: 1280, height: 1024 } },
      ],
    });
    expect(await listDisplays()).toEqual({
      displays: [
        { id: "display-0", label: "HDMI-1", size: { width: 3840, height: 2160 } },
        { id: "display-1", label: "Tela 2", size: { width: 1920, height: 1080 } },
        { id: "display-2", label: "Tela 3", size: { width: 1280, height: 1024 } },
      ],
    });
  });

  test("no host list and no monitor list: an error", async () => {
    installFakeBridge({ list_displays: () => [] });
    expect(await listDisplays()).toEqual({ displays: [], reason: "error" });
  });

  test("windows keep the host's order, drop what is not selectable and keep app_name only when sent", async () => {
    installFakeBridge({
      list_app_windows: () => [
        { id: "1", label: "notas.txt - Editor", app_name: "Editor" },
        { id: "2", label: "Barra", app_name: "Taskbar" },
        { id: "3", label: "Jogo" },
        { id: "4", label: "", app_name: "" },
      ],
    });
    expect(await listAppWindows()).toEqual({
      windows: [
        { id: "1", label: "notas.txt - Editor", app_name: "Editor" },
        { id: "3", label: "Jogo" },
      ],
    });
  });

  test("a failed window list is an error", async () => {
    installFakeBridge({});
    expect(await listAppWindows()).toEqual({ windows: [], reason: "error" });
  });

  test("frames are asked for with snake_case arguments and the longest side", async () => {
    const bridge = installFakeBridge({ capture_source_frame: () => ({ mime: "image/jpeg", base64: "QUJD", more: 1 }) });
    expect(await captureSourceFrame("app:42", 1920)).toEqual({ mime: "image/jpeg", base64: "QUJD" });
    await captureSourceFrame("display:display-0");
    await captureSourceFrame("browser", 640);
    expect(bridge.calls).toEqual([
      { command: "capture_source_frame", args: { source_kind: "window", source_id: "42", max_side: 1920 } },
      { command: "capture_source_frame", args: { source_kind: "display", source_id: "display-0", max_side: 1280 } },
      { command: "capture_source_frame", args: { source_kind: "browser", source_id: "", max_side: 640 } },
    ]);
  });

  test.each([
    ["a host text", "source not found", { reason: "error", message: "source not found" }],
    ["an error object", new Error("capture failed"), { reason: "error", message: "capture failed" }],
    ["an empty text", "", { reason: "error" }],
    ["something else", { code: 1 }, { reason: "error" }],
  ])("a failure with %s becomes the failure record", async (_, rejection, expected) => {
    installFakeBridge({
      capture_source_frame: () => {
        throw rejection;
      },
    });
    expect(await captureSourceFrame("app:1")).toEqual(expected);
  });

  test("a key that is not a source fails without a host call", async () => {
    const bridge = installFakeBridge({});
    expect(await captureSourceFrame("screen:1")).toEqual({ reason: "error" });
    expect(bridge.calls).toEqual([]);
  });

  test("stop and publish ignore the host's refusals", async () => {
    const bridge = installFakeBridge({});
    await stopNativeCapture();
    await publishNativeBroadcastTracks("app:9", "s:b1");
    await publishNativeBroadcastTracks("nothing", "s:b1");
    expect(bridge.calls).toEqual([
      { command: "stop_source_capture", args: {} },
      { command: "publish_native_broadcast_tracks", args: { source_kind: "window", source_id: "9", room: "s:b1" } },
    ]);
  });
});

describe("thumbnails", () => {
  test("at most two captures in flight, each answer to its own key, at 640", async () => {
    const pending = new Map<string, ReturnType<typeof deferred<unknown>>>();
    let inFlight = 0;
    let most = 0;
    const bridge = installFakeBridge({
      capture_source_frame: (args) => {
        const answer = deferred<unknown>();
        pending.set(String(args.source_id), answer);
        most = Math.max(most, ++inFlight);
        return answer.promise
          .then((value) => (isRecord(value) && "fail" in value ? Promise.reject(value.fail) : value))
          .finally(() => inFlight--);
      },
    });
    const seen: [string, string | null][] = [];
    const done = loadThumbnails(["display:display-0", "app:1", "app:2", "app:3"], () => false, (key, url) => seen.push([key, url]));

    const release = async (id: string, answer: unknown) => {
      await vi.waitFor(() => expect(pending.has(id)).toBe(true));
      pending.get(id)!.resolve(answer);
    };
    // Answers come back out of order; each still reaches its own key.
    await release("1", { mime: "image/jpeg", base64: "T05F" });
    await release("display-0", { mime: "image/jpeg", base64: "RElTUA==" });
    await release("2", { fail: "capture failed" });
    await release("3", { mime: "image/jpeg", base64: "VEhSRUU=" });
    await done;

    expect(most).toBe(2);
    expect(bridge.calls.every((call) => call.args.max_side === 640)).toBe(true);
    expect(new Map(seen)).toEqual(
      new Map([
        ["app:1", "data:image/jpeg;base64,T05F"],
        ["display:display-0", "data:image/jpeg;base64,RElTUA=="],
        ["app:2", null],
        ["app:3", "data:image/jpeg;base64,VEhSRUU="],
      ]),
    );
  });

  test("cancelling stops the workers and drops late answers", async () => {
    let cancelled = false;
    const seen: string[] = [];
    const bridge = installFakeBridge({
      capture_source_frame: async () => {
        cancelled = true;
        return { mime: "image/jpeg", base64: "AAAA" };
      },
    });
    await loadThumbnails(["app:1", "app:2", "app:3"], () => cancelled, (key) => seen.push(key));
    expect(seen).toEqual([]);
    expect(bridge.calls.length).toBeLessThanOrEqual(2);
  });

  test("no keys, no calls", async () => {
    const bridge = installFakeBridge({});
    await loadThumbnails([], () => false, () => {
      throw new Error("never");
    });
    expect(bridge.calls).toEqual([]);
  });
});
