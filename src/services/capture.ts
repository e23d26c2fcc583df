/**
 * Capture sources: the displays and application windows the host can capture, single JPEG frames of
 * them, and thumbnails for the source picker. Every operation that talks to the host is asynchronous
 * and never throws: failures come back as `reason` (and sometimes `message`) fields.
 */
import excludedWindowPhrases from "./capture-exclusions.json";
import { invokeCommand, isDesktopHost } from "./desktop";

export type ListReason = "unavailable" | "error";

export interface DisplaySource {
  id: string;
  label: string;
  /** Only for entries that came from the window shell's monitor list. */
  size?: { width: number; height: number };
}

export interface AppWindowSource {
  id: string;
  label: string;
  app_name?: string;
}

export interface DisplayList {
  displays: DisplaySource[];
  reason?: ListReason;
}

export interface WindowList {
  windows: AppWindowSource[];
  reason?: ListReason;
}

export interface CapturedFrame {
  mime: string;
  base64: string;
}

export interface CaptureFailure {
  reason: ListReason;
  message?: string;
}

export type FrameResult = CapturedFrame | CaptureFailure;

export type SourceKind = "display" | "window" | "browser";

export interface SourceRef {
  source_kind: SourceKind;
  source_id: string;
}

const DISPLAY_PREFIX = "display:";
const APP_PREFIX = "app:";
const BROWSER_KEY = "browser";
export const DEFAULT_MAX_SIDE = 1280;
export const THUMBNAIL_MAX_SIDE = 640;
const THUMBNAIL_WORKERS = 2;
const LONGEST_LABEL_SUFFIX = 40;
// Em dash, en dash, hyphen-minus, each with one space on both sides, tried in this order.
const TITLE_SEPARATORS = [" \u2014 ", " \u2013 ", " - "];

export function sourceKeyForDisplay(displayId: string): string {
  return DISPLAY_PREFIX + displayId;
}

export function sourceKeyForWindow(windowId: string): string {
  return APP_PREFIX + windowId;
}

export function parseSourceKey(key: string): SourceRef | null {
  if (key === BROWSER_KEY) return { source_kind: "browser", source_id: "" };
  if (key.startsWith(DISPLAY_PREFIX)) return { source_kind: "display", source_id: key.slice(DISPLAY_PREFIX.length) };
  if (key.startsWith(APP_PREFIX)) return { source_kind: "window", source_id: key.slice(APP_PREFIX.length) };
  return null;
}

export function isSelectableAppWindow(window: { label?: string; app_name?: string }): boolean {
  const label = (window.label ?? "").trim();
  const app = (window.app_name ?? "").trim();
  if (!label && !app) return false;
  const matchText = `${app} ${label}`.toLowerCase();
  return !excludedWindowPhrases.some((phrase) => matchText.includes(phrase));
}

export function appWindowLabel(window: { label?: string; app_name?: string }): string {
  const label = (window.label ?? "").trim();
  for (const separator of TITLE_SEPARATORS) {
    const at = label.lastIndexOf(separator);
    if (at <= 0) continue;
    const tail = label.slice(at + separator.length).trim();
    if (tail && [...tail].length <= LONGEST_LABEL_SUFFIX && !/https?:\/\//i.test(tail)) return tail;
  }
  const app = (window.app_name ?? "").trim().replace(/\.exe$/i, "").trim();
  return app || label;
}

export function frameToDataUrl(frame: Partial<CapturedFrame> | Partial<CaptureFailure> | null | undefined): string | null {
  const { mime, base64 } = (frame ?? {}) as Partial<CapturedFrame>;
  if (typeof mime !== "string" || !mime || typeof base64 !== "string" || !base64) return null;
  return `data:${mime};base64,${base64}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

interface ShellMonitor {
  name?: string | null;
  size?: { width: number; height: number };
}

export async function listDisplays(): Promise<DisplayList> {
  if (!isDesktopHost()) return { displays: [], reason: "unavailable" };
  try {
    const listed = await invokeCommand<unknown>("list_displays");
    if (Array.isArray(listed) && listed.length > 0) {
      return {
        displays: listed.filter(isRecord).map((entry) => ({ id: String(entry.id), label: String(entry.label) })),
      };
    }
  } catch {
    // The window shell's own monitor list below stands in for the host's.
  }
  try {
    const monitors = await invokeCommand<ShellMonitor[]>("window.available_monitors");
    return {
      displays: monitors.map((monitor, index) => {
        const name = (monitor.name ?? "").trim();
        const display: DisplaySource = { id: `display-${index}`, label: name || `Tela ${index + 1}` };
        if (monitor.size) display.size = { width: monitor.size.width, height: monitor.size.height };
        return display;
      }),
    };
  } catch {
    return { displays: [], reason: "error" };
  }
}

export async function listAppWindows(): Promise<WindowList> {
  if (!isDesktopHost()) return { windows: [], reason: "unavailable" };
  try {
    const listed = await invokeCommand<unknown>("list_app_windows");
    const windows = (Array.isArray(listed) ? listed : []).filter(isRecord).map((entry) => {
      const window: AppWindowSource = { id: String(entry.id), label: String(entry.label ?? "") };
      if (typeof entry.app_name === "string") window.app_name = entry.app_name;
      return window;
    });
    return { windows: windows.filter(isSelectableAppWindow) };
  } catch {
    return { windows: [], reason: "error" };
  }
}

function failureMessage(rejection: unknown): string | undefined {
  if (typeof rejection === "string" && rejection) return rejection;
  if (rejection instanceof Error && rejection.message) return rejection.message;
  return undefined;
}

export async function captureSourceFrame(key: string, maxSide: number = DEFAULT_MAX_SIDE): Promise<FrameResult> {
  if (!isDesktopHost()) return { reason: "unavailable" };
  const source = parseSourceKey(key);
  if (!source) return { reason: "error" };
  try {
    const frame = await invokeCommand<CapturedFrame>("capture_source_frame", { ...source, max_side: maxSide });
    return { mime: frame.mime, base64: frame.base64 };
  } catch (rejection) {
    const message = failureMessage(rejection);
    return message ? { reason: "error", message } : { reason: "error" };
  }
}

export async function stopNativeCapture(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    await invokeCommand("stop_source_capture");
  } catch {
    // Nothing to stop is as good as stopped.
  }
}

/** The host has no native publisher; the call is kept for hosts that do and its failure ignored. */
export async function publishNativeBroadcastTracks(key: string, room: string): Promise<void> {
  if (!isDesktopHost()) return;
  const source = parseSourceKey(key);
  if (!source) return;
  try {
    await invokeCommand("publish_native_broadcast_tracks", { ...source, room });
  } catch {
    // Expected: the broadcast runs through the interface's own frame publisher.
  }
}

/**
 * Captures a thumbnail of each key, at most two at a time, and hands each result (a data URL, or null
 * on failure) to `onThumbnail` as it arrives. Stops, without further callbacks, once `isCancelled` is
 * true; yields to the event loop after each thumbnail so the picker can paint in between.
 */
export async function loadThumbnails(
  keys: readonly string[],
  isCancelled: () => boolean,
  onThumbnail: (key: string, dataUrl: string | null) => void,
): Promise<void> {
  if (keys.length === 0) return;
  let next = 0;
  const worker = async () => {
    while (!isCancelled()) {
      const index = next++;
      if (index >= keys.length) return;
      const key = keys[index];
      const frame = await captureSourceFrame(key, THUMBNAIL_MAX_SIDE);
      if (isCancelled()) return;
      onThumbnail(key, frameToDataUrl(frame));
      await new Promise<void>((resolve) => setTimeout(resolve, 0));
    }
  };
  await Promise.all(Array.from({ length: Math.min(THUMBNAIL_WORKERS, keys.length) }, worker));
}
