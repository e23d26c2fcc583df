import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { RealtimeClient, type RealtimeChannel } from "@supabase/realtime-js";
import WebSocket from "ws";
import { call, register, type SignedIn } from "../service/api";
import { newUserDetails, type ReferenceService } from "../support/server";

/** The values the service generated beside its database: the public realtime key, the media keys. */
export async function serviceSecrets(service: ReferenceService): Promise<Record<string, string>> {
  return JSON.parse(await readFile(join(service.dataDir, "solva.db.secrets.json"), "utf8"));
}

export async function signUp(service: ReferenceService, prefix: string): Promise<SignedIn> {
  return register(service.url, newUserDetails(prefix));
}

export async function realtimeToken(service: ReferenceService, user: SignedIn): Promise<string> {
  const reply = await call(service.url, "POST", "/api/v1/realtime/token", { token: user.access });
  if (reply.status !== 200) throw new Error(`realtime token failed: ${reply.status}`);
  return reply.body.data.token;
}

/** The official client as the interface creates it; on Node 20 it needs `ws` as its transport. */
export async function realtimeClient(service: ReferenceService, token?: string, apikey?: string) {
  const key = apikey ?? (await serviceSecrets(service)).realtime_public_key;
  const client = new RealtimeClient(`${service.url}/realtime/v1`, {
    params: { apikey: key },
    transport: WebSocket as never,
    timeout: 5_000,
  });
  if (token) await client.setAuth(token);
  return client;
}

/** Resolves with the first final status of a subscription ("SUBSCRIBED", "CHANNEL_ERROR", ...). */
export function subscribed(channel: RealtimeChannel, timeoutMs = 8_000): Promise<string> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve("NO_ANSWER"), timeoutMs);
    channel.subscribe((status) => {
      clearTimeout(timer);
      resolve(status);
    });
  });
}

/** Waits until `check` holds, polling; fails with `what` after `timeoutMs`. */
export async function eventually<T>(what: string, check: () => T | undefined | false, timeoutMs = 8_000): Promise<T> {
  const started = Date.now();
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Collects the payloads of one broadcast event on a channel. */
export function collect(channel: RealtimeChannel, event: string): unknown[] {
  const received: unknown[] = [];
  channel.on("broadcast", { event }, (message) => received.push(message.payload));
  return received;
}
