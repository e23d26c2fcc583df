/**
 * The interface's only door to the desktop host. The host's start-up script runs before any of our scripts
 * and sets two globals on every page it loads:
 *   window.__SOLVA_DESKTOP__ = true                      the marker flag
 *   window.__SOLVA_INVOKE__(command, args) → Promise     resolves with the command's JSON value,
 *                                                        rejects with the host's error text (a string)
 * Features call the wrappers below and never the globals.
 */

declare global {
  interface Window {
    __SOLVA_DESKTOP__?: boolean;
    __SOLVA_INVOKE__?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  }
}

export const HARDWARE_ACCELERATION_KEY = "solva.hardware_acceleration_disabled";

/** Evaluated at each call; never throws. */
export function isDesktopHost(): boolean {
  try {
    return typeof window !== "undefined" && window.__SOLVA_DESKTOP__ === true;
  } catch {
    return false;
  }
}

/** Sends one command to the host. Outside the host it rejects. */
export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const invoke = typeof window !== "undefined" ? window.__SOLVA_INVOKE__ : undefined;
  if (!isDesktopHost() || typeof invoke !== "function") {
    return Promise.reject(new Error(`Desktop command "${command}" is only available inside the desktop host`));
  }
  try {
    return invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export async function saveRefreshToken(token: string): Promise<void> {
  await invokeCommand("save_refresh_token", { token });
}

export async function loadRefreshToken(): Promise<string | null> {
  const token = await invokeCommand<unknown>("get_refresh_token");
  return typeof token === "string" ? token : null;
}

export async function deleteRefreshToken(): Promise<void> {
  await invokeCommand("delete_refresh_token");
}

function readLocalPreference(): boolean {
  try {
    return window.localStorage.getItem(HARDWARE_ACCELERATION_KEY) === "1";
  } catch {
    return false;
  }
}

function writeLocalPreference(disabled: boolean): void {
  try {
    window.localStorage.setItem(HARDWARE_ACCELERATION_KEY, disabled ? "1" : "0");
  } catch {
    // A full or blocked storage leaves the switch as it was; there is nowhere else to keep it.
  }
}

/** Never fails: any problem reads as "acceleration enabled". Inside the host only the host's answer counts. */
export async function getHardwareAccelerationDisabled(): Promise<boolean> {
  if (!isDesktopHost()) return readLocalPreference();
  try {
    return (await invokeCommand<unknown>("get_hardware_acceleration_disabled")) === true;
  } catch {
    return false;
  }
}

/** Never fails: when the host cannot store the choice, local storage keeps it for the interface. */
export async function setHardwareAccelerationDisabled(disabled: boolean): Promise<void> {
  if (!isDesktopHost()) {
    writeLocalPreference(disabled);
    return;
  }
  try {
    await invokeCommand("set_hardware_acceleration_disabled", { disabled });
  } catch {
    writeLocalPreference(disabled);
  }
}
