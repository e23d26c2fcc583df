import type { RealtimeClient } from "@supabase/realtime-js";
import { apiFetch } from "@/services/api";
import { getBuildSettings } from "@/services/settings";

/** Realtime needs both the project address and its public key. */
export function isRealtimeConfigured(): boolean {
  const { supabaseUrl, supabaseAnonKey } = getBuildSettings();
  return supabaseUrl !== "" && supabaseAnonKey !== "";
}

/** The socket endpoint for a project address: http(s)://host → ws(s)://host/realtime/v1 (the client adds /websocket). */
export function realtimeEndpoint(projectUrl: string): string {
  const base = projectUrl.replace(/\/+$/, "").replace(/^https:/i, "wss:").replace(/^http:/i, "ws:");
  return `${base}/realtime/v1`;
}

let clientPromise: Promise<RealtimeClient> | null = null;

/**
 * The page's one realtime client, created on first use (the library is loaded then, not with the page);
 * null when realtime is not configured. It connects with the public key alone and persists nothing;
 * channel joins are authorised by the realtime token below, never by the API's own access token.
 */
export function getRealtimeClient(): Promise<RealtimeClient | null> {
  if (!isRealtimeConfigured()) return Promise.resolve(null);
  if (!clientPromise) {
    const { supabaseUrl, supabaseAnonKey } = getBuildSettings();
    clientPromise = import("@supabase/realtime-js").then(
      ({ RealtimeClient }) =>
        new RealtimeClient(realtimeEndpoint(supabaseUrl), {
          params: { apikey: supabaseAnonKey },
          // The client asks this at connect and after each join; it only ever reads the token held here.
          accessToken: async () => auth.token,
        }),
    );
  }
  return clientPromise;
}

// ---------------------------------------------------------------------------------------------------------
// Realtime token: the service admits a join only with a short-lived token that it issues to the signed-in
// user. It is held while someone retains it for a user, renewed before it expires, and dropped at sign-out.

const RENEW_MARGIN_MS = 60_000;
const RETRY_AFTER_FAILURE_MS = 15_000;
const MIN_DELAY_MS = 1_000;

/** When to renew a token that expires at `expiresAt`: a minute early, or halfway for short lifetimes. */
export function renewalDelay(expiresAt: number, now: number): number {
  const remaining = expiresAt - now;
  if (!Number.isFinite(remaining) || remaining <= 0) return MIN_DELAY_MS;
  return Math.max(MIN_DELAY_MS, remaining > 2 * RENEW_MARGIN_MS ? remaining - RENEW_MARGIN_MS : remaining / 2);
}

const auth = {
  userId: null as string | null,
  holders: 0,
  token: null as string | null,
  generation: 0,
  timer: undefined as ReturnType<typeof setTimeout> | undefined,
  /** Settles when the current token request has ended, whatever its outcome. */
  ready: Promise.resolve() as Promise<void>,
};

async function requestToken(): Promise<{ token: string; expiresAt: number }> {
  const response = await apiFetch("/api/v1/realtime/token", { method: "POST" });
  if (!response.ok) throw new Error(`Failed to get realtime token (${response.status})`);
  const body = (await response.json()) as { data?: { token?: unknown; expires_at?: unknown } };
  const token = body.data?.token;
  if (typeof token !== "string" || token === "") throw new Error("Failed to get realtime token");
  const expiresAt = typeof body.data?.expires_at === "string" ? Date.parse(body.data.expires_at) : Number.NaN;
  return { token, expiresAt };
}

/** Hands the held token (or its absence) to the client, which passes it to every joined channel. */
async function applyToken(): Promise<void> {
  const client = clientPromise ? await clientPromise : null;
  await client?.setAuth();
}

function fetchToken(generation: number): Promise<void> {
  return requestToken().then(
    async ({ token, expiresAt }) => {
      if (generation !== auth.generation) return;
      auth.token = token;
      await applyToken();
      schedule(generation, renewalDelay(expiresAt, Date.now()));
    },
    () => {
      if (generation === auth.generation) schedule(generation, RETRY_AFTER_FAILURE_MS);
    },
  );
}

function schedule(generation: number, delay: number): void {
  clearTimeout(auth.timer);
  auth.timer = setTimeout(() => {
    if (generation === auth.generation) void fetchToken(generation);
  }, delay);
}

function dropToken(): void {
  auth.generation += 1;
  clearTimeout(auth.timer);
  auth.timer = undefined;
  auth.userId = null;
  auth.holders = 0;
  auth.ready = Promise.resolve();
  if (auth.token !== null) {
    auth.token = null;
    void applyToken().catch(() => {});
  }
}

/**
 * Holds a realtime token for the signed-in user while the returned release has not been called.
 * A different user replaces the previous one's token.
 */
export function retainRealtimeAuth(userId: string): () => void {
  if (auth.userId !== userId) {
    dropToken();
    auth.userId = userId;
    auth.ready = fetchToken(auth.generation);
  }
  auth.holders += 1;
  const generation = auth.generation;
  let released = false;
  return () => {
    if (released || generation !== auth.generation) return;
    released = true;
    auth.holders -= 1;
    if (auth.holders === 0) dropToken();
  };
}

/** Settles once the token request in flight (if any) has ended, so that joins carry the token. */
export function realtimeAuthReady(): Promise<void> {
  return auth.ready;
}
