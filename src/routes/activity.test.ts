import { act, renderHook } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "@/test/fakes";
import { createThrottle, useActivityListeners, type ActivityActions } from "./activity";

function recordingActions() {
  const calls: string[] = [];
  const record = (name: string) => () => void calls.push(name);
  const actions: ActivityActions = {
    unlockAudio: record("unlockAudio"),
    primeRingAudio: record("primeRingAudio"),
    prepareChimes: record("prepareChimes"),
    resumeMessagePing: record("resumeMessagePing"),
    requestNotificationPermission: record("requestNotificationPermission"),
    retrySilentRing: record("retrySilentRing"),
    stopIncomingRing: record("stopIncomingRing"),
  };
  return { actions, calls };
}

const keyPress = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" })));
const count = (calls: string[], name: string) => calls.filter((call) => call === name).length;

describe("createThrottle", () => {
  test("lets the first call through, then one per interval", () => {
    let now = 10_000;
    const allowed = createThrottle(2000, () => now);
    const seen = [0, 1000, 1999, 2000, 2500, 4000].map((t) => {
      now = 10_000 + t;
      return allowed();
    });
    expect(seen).toEqual([true, false, false, true, false, true]);
  });
});

describe("useActivityListeners", () => {
  test("signed in: two presses 1 s apart run the group once; after a navigation the next press runs it at once", () => {
    vi.useFakeTimers();
    const { actions, calls } = recordingActions();
    const { rerender } = renderHook(({ path }) => useActivityListeners(path, true, actions), { initialProps: { path: "/app" } });
    keyPress();
    vi.advanceTimersByTime(1000);
    keyPress();
    expect(count(calls, "primeRingAudio")).toBe(1);
    expect(count(calls, "retrySilentRing")).toBe(2);

    rerender({ path: "/amigos" });
    keyPress();
    expect(count(calls, "primeRingAudio")).toBe(2);
  });

  test("runs the group in order; the notification permission only inside the desktop host", () => {
    const browser = recordingActions();
    renderHook(() => useActivityListeners("/app", true, browser.actions));
    keyPress();
    expect(browser.calls).toEqual([
      "unlockAudio",
      "unlockAudio",
      "primeRingAudio",
      "prepareChimes",
      "resumeMessagePing",
      "retrySilentRing",
    ]);

    installFakeBridge({});
    const host = recordingActions();
    renderHook(() => useActivityListeners("/app", true, host.actions));
    keyPress();
    expect(host.calls).toContain("requestNotificationPermission");
  });

  test("signed out only audio is unlocked, and ringing stops on every change of path", () => {
    const { actions, calls } = recordingActions();
    const { rerender } = renderHook(({ path }) => useActivityListeners(path, false, actions), { initialProps: { path: "/amigos" } });
    keyPress();
    rerender({ path: "/assistir" });
    expect(calls).toEqual(["stopIncomingRing", "unlockAudio", "stopIncomingRing"]);
  });

  test("signed in, reaching the sign-in or sign-up screen stops ringing", () => {
    const { actions, calls } = recordingActions();
    const { rerender } = renderHook(({ path }) => useActivityListeners(path, true, actions), { initialProps: { path: "/app" } });
    expect(calls).toEqual([]);
    rerender({ path: "/cadastro" });
    expect(calls).toEqual(["stopIncomingRing"]);
  });
});
