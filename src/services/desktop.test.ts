import { describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "@/test/fakes";
import {
  deleteRefreshToken,
  getHardwareAccelerationDisabled,
  invokeCommand,
  isDesktopHost,
  loadRefreshToken,
  saveRefreshToken,
  setHardwareAccelerationDisabled,
} from "./desktop";

const KEY = "solva.hardware_acceleration_disabled";

describe("bridge detection and invocation", () => {
  test("an ordinary browser is not the host, and commands fail there", async () => {
    expect(isDesktopHost()).toBe(false);
    await expect(invokeCommand("get_refresh_token")).rejects.toThrow(/desktop host/);
  });

  test("a marker that is not exactly true does not count", () => {
    (window as { __SOLVA_DESKTOP__?: unknown }).__SOLVA_DESKTOP__ = "yes";
    expect(isDesktopHost()).toBe(false);
  });

  test("inside the host the wrappers send the command names and snake_case arguments", async () => {
    const bridge = installFakeBridge({
      save_refresh_token: () => null,
      get_refresh_token: () => "tok",
      delete_refresh_token: () => null,
    });
    expect(isDesktopHost()).toBe(true);
    await saveRefreshToken("tok");
    expect(await loadRefreshToken()).toBe("tok");
    await deleteRefreshToken();
    expect(bridge.calls).toEqual([
      { command: "save_refresh_token", args: { token: "tok" } },
      { command: "get_refresh_token", args: {} },
      { command: "delete_refresh_token", args: {} },
    ]);
  });

  test("host failures reach the callers of the token wrappers as the host's text", async () => {
    installFakeBridge({
      get_refresh_token: () => {
        throw "keyring locked";
      },
    });
    await expect(loadRefreshToken()).rejects.toBe("keyring locked");
    await expect(invokeCommand("Get_Refresh_Token")).rejects.toMatch(/unknown command/);
  });
});

describe("hardware-acceleration preference", () => {
  test.each([
    ["1", true],
    ["0", false],
    ["true", false],
    [null, false],
  ])("outside the host, stored %j reads as %s", async (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(KEY, stored);
    expect(await getHardwareAccelerationDisabled()).toBe(expected);
  });

  test("outside the host, set writes local storage and get reads it back", async () => {
    await setHardwareAccelerationDisabled(true);
    expect(window.localStorage.getItem(KEY)).toBe("1");
    expect(await getHardwareAccelerationDisabled()).toBe(true);
    await setHardwareAccelerationDisabled(false);
    expect(window.localStorage.getItem(KEY)).toBe("0");
  });

  test("outside the host, unreadable or unwritable storage never fails", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(await getHardwareAccelerationDisabled()).toBe(false);
    await expect(setHardwareAccelerationDisabled(true)).resolves.toBeUndefined();
  });

  test("inside the host only the host's answer counts, and a failure reads as enabled", async () => {
    window.localStorage.setItem(KEY, "1");
    installFakeBridge({ get_hardware_acceleration_disabled: () => false });
    expect(await getHardwareAccelerationDisabled()).toBe(false);
    installFakeBridge({ get_hardware_acceleration_disabled: () => true });
    expect(await getHardwareAccelerationDisabled()).toBe(true);
    installFakeBridge({});
    expect(await getHardwareAccelerationDisabled()).toBe(false);
  });

  test("inside the host, a stored choice leaves local storage alone; a failed one is kept there", async () => {
    const bridge = installFakeBridge({ set_hardware_acceleration_disabled: () => null });
    await setHardwareAccelerationDisabled(true);
    expect(bridge.calls).toEqual([{ command: "set_hardware_acceleration_disabled", args: { disabled: true } }]);
    expect(window.localStorage.getItem(KEY)).toBeNull();

    installFakeBridge({
      set_hardware_acceleration_disabled: () => {
        throw "read-only file system";
      },
    });
    await expect(setHardwareAccelerationDisabled(true)).resolves.toBeUndefined();
    expect(window.localStorage.getItem(KEY)).toBe("1");
  });
});
