import { apiFetch, apiUrl } from "./api";
import { deleteRefreshToken, isDesktopHost, loadRefreshToken, saveRefreshToken } from "./desktop";

/** The signed-in user as the service last returned it; other fields of the user record are kept as they come. */
export interface SessionUser {
  id: string;
  username: string;
  display_name: string;
  [field: string]: unknown;
}

export interface SessionPayload {
  access_token: string;
  refresh_token: string;
  user: SessionUser;
}

export interface SignUpRequest {
  email: string;
  username: string;
  display_name: string;
  password: string;
}

export interface SessionSnapshot {
  accessToken: string | null;
  user: SessionUser | null;
}

export type ErrorDetails = Record<string, string[]>;

/** Failure of sign-in, sign-up or refresh, carrying the service's error envelope. */
export class AuthError extends Error {
  readonly status: number;
  readonly code?: string;
  readonly apiMessage?: string;
  readonly details?: ErrorDetails;

  constructor(status: number, error?: { code?: string; message?: string; details?: ErrorDetails }) {
    super(error?.message ?? "Authentication failed");
    this.name = "AuthError";
    this.status = status;
    this.code = error?.code;
    this.apiMessage = error?.message;
    this.details = error?.details;
  }
}

export const REFRESH_TOKEN_KEY = "kerno.refresh_token";
export const VAULT_TIMEOUT_MS = 2000;
export const HEARTBEAT_INTERVAL_MS = 15000;

const SESSION_HEADERS = { "Content-Type": "application/json", "ngrok-skip-browser-warning": "true" };

let snapshot: SessionSnapshot = { accessToken: null, user: null };
let refreshInFlight: Promise<boolean> | null = null;
const listeners = new Set<() => void>();
const signOutHooks = new Set<() => void>();

function setSnapshot(next: SessionSnapshot): void {
  snapshot = next;
  for (const listener of [...listeners]) listener();
}

export function getAccessToken(): string | null {
  return snapshot.accessToken;
}

export function getSessionUser(): SessionUser | null {
  return snapshot.user;
}

/** For `useSyncExternalStore`: the same object until the session changes. */
export function getSessionSnapshot(): SessionSnapshot {
  return snapshot;
}

export function subscribeSession(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Work that must stop before a sign-out (the ringing of an incoming call registers here). */
export function onSignOut(hook: () => void): () => void {
  signOutHooks.add(hook);
  return () => signOutHooks.delete(hook);
}

export function updateSessionUser(fields: Partial<SessionUser>): void {
  if (!snapshot.user) return;
  setSnapshot({ ...snapshot, user: { ...snapshot.user, ...fields } });
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Timed out")), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

/** The host's vault first (when it answers in time with a token), then the page's session storage. */
async function readStoredRefreshToken(): Promise<string | null> {
  if (isDesktopHost()) {
    try {
      const token = await withTimeout(loadRefreshToken(), VAULT_TIMEOUT_MS);
      if (token) return token;
    } catch {
      // A slow or broken vault falls back to the copy in session storage.
    }
  }
  try {
    return window.sessionStorage.getItem(REFRESH_TOKEN_KEY) || null;
  } catch {
    return null;
  }
}

async function storeSession(payload: SessionPayload): Promise<void> {
  setSnapshot({ accessToken: payload.access_token, user: payload.user });
  try {
    window.sessionStorage.setItem(REFRESH_TOKEN_KEY, payload.refresh_token);
  } catch {
    // The vault (inside the host) or the next sign-in covers a storage that refuses writes.
  }
  if (isDesktopHost()) {
    await saveRefreshToken(payload.refresh_token).catch(() => {});
  }
}

async function clearSession(): Promise<void> {
  setSnapshot({ accessToken: null, user: null });
  try {
    window.sessionStorage.removeItem(REFRESH_TOKEN_KEY);
  } catch {
    // Nothing more can be done about a storage that cannot be written.
  }
  // Outside the host this rejects at once; there is no vault to clear.
  await deleteRefreshToken().catch(() => {});
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function errorEnvelope(body: unknown): ConstructorParameters<typeof AuthError>[1] {
  const error = isObject(body) ? body.error : undefined;
  if (!isObject(error)) return undefined;
  return {
    code: typeof error.code === "string" ? error.code : undefined,
    message: typeof error.message === "string" ? error.message : undefined,
    details: isObject(error.details) ? (error.details as ErrorDetails) : undefined,
  };
}

async function readSessionResponse(response: Response): Promise<SessionPayload> {
  const body: unknown = await response.json();
  if (response.status < 200 || response.status > 299) throw new AuthError(response.status, errorEnvelope(body));
  const data = isObject(body) ? body.data : undefined;
  if (!isObject(data) || typeof data.access_token !== "string" || data.access_token === "") {
    throw new AuthError(response.status);
  }
  return data as unknown as SessionPayload;
}

async function postSession(path: string, body: unknown): Promise<SessionPayload> {
  const response = await fetch(apiUrl(path), { method: "POST", headers: SESSION_HEADERS, body: JSON.stringify(body) });
  return readSessionResponse(response);
}

export async function signIn(email: string, password: string): Promise<SessionPayload> {
  const payload = await postSession("/api/v1/auth/login", { email, password });
  await storeSession(payload);
  return payload;
}

export async function signUp(request: SignUpRequest): Promise<SessionPayload> {
  const payload = await postSession("/api/v1/auth/register", request);
  await storeSession(payload);
  return payload;
}

async function runRefresh(): Promise<boolean> {
  const refreshToken = await readStoredRefreshToken();
  if (!refreshToken) return false;
  try {
    await storeSession(await postSession("/api/v1/auth/refresh", { refresh_token: refreshToken }));
    return true;
  } catch (error) {
    if (snapshot.accessToken) return true;
    if (error instanceof AuthError && error.status === 401) {
      await clearSession();
    }
    return false;
  }
}

/** Single flight: every caller during one renewal shares its result. Never rejects. */
export function refreshSession(): Promise<boolean> {
  if (!refreshInFlight) {
    refreshInFlight = runRefresh()
      .catch(() => false)
      .finally(() => {
        refreshInFlight = null;
      });
  }
  return refreshInFlight;
}

/** Always ends signed out; the service is told when a refresh token is known, and its answer is not awaited for meaning. */
export async function signOut(): Promise<void> {
  for (const hook of [...signOutHooks]) {
    try {
      hook();
    } catch {
      // A failing hook must not keep the user signed in.
    }
  }
  const refreshToken = await readStoredRefreshToken();
  if (refreshToken) {
    await fetch(apiUrl("/api/v1/auth/logout"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: refreshToken }),
    }).catch(() => {});
  }
  await clearSession();
}

/**
 * Tells the service the user is present: at once, then every 15 s, each time only while an access token is held.
 * Returns the stop function.
 */
export function startHeartbeat(): () => void {
  const beat = () => {
    if (getAccessToken()) void apiFetch("/api/v1/auth/heartbeat", { method: "POST" }).catch(() => {});
  };
  beat();
  const timer = setInterval(beat, HEARTBEAT_INTERVAL_MS);
  return () => clearInterval(timer);
}
