// @vitest-environment jsdom
// The interface's realtime modules as a signed-in page runs them: the real session module and the real
// @supabase/realtime-js client over a real socket, against the reference service's realtime endpoint and its
// real database. Other users' windows are plain realtime clients from Node.
import { afterEach, beforeAll } from "vitest";
import type { RealtimeClient } from "@supabase/realtime-js";
import NodeWebSocket from "ws";
import {
  getOnlineUsers,
  isUserOnline,
  onCallEnded,
  onCallStarted,
  onFriendEvent,
  openTopic,
  startInbox,
  startPlatformPresence,
  type SubscribeStatus,
} from "@/services/realtime";
import { signIn, signOut } from "@/services/session";
import { call, type SignedIn } from "../service/api";
import { eventually, realtimeClient, realtimeToken, serviceSecrets, signUp, subscribed } from "../live/realtime";
import { describe, expect, test } from "../support/fixtures";
import type { ReferenceService } from "../support/server";

const cleanups: (() => unknown)[] = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  await signOut();
});

/** The page is configured like a desktop build pointed at this service. */
async function configurePage(service: ReferenceService) {
  window.__SOLVA_DEV_SETTINGS__ = {
    apiBaseUrl: service.url,
    supabaseUrl: service.url,
    supabaseAnonKey: (await serviceSecrets(service)).realtime_public_key,
  };
}

async function signInPage(user: SignedIn) {
  await signIn(user.user.email, user.user.password);
}

/** Another window of a user: a plain realtime client holding that user's realtime token. */
async function otherWindow(service: ReferenceService, user: SignedIn): Promise<RealtimeClient> {
  const client = await realtimeClient(service, await realtimeToken(service, user));
  cleanups.push(() => {
    client.removeAllChannels();
    return client.disconnect();
  });
  return client;
}

/** A listener of the page on a topic, resolved once its own subscription is confirmed. */
async function pageListener(topic: string, handlers: Record<string, (payload: unknown) => void> = {}) {
  const statuses: SubscribeStatus[] = [];
  const listener = openTopic(topic, { broadcast: handlers, onStatus: (status) => statuses.push(status) });
  cleanups.push(() => listener.close());
  await eventually(`${topic} subscribed`, () => statuses.includes("SUBSCRIBED"), 15_000);
  return { listener, statuses };
}

function record() {
  const seen: string[] = [];
  const removers = [
    onFriendEvent((id) => seen.push(`friend 1 ${id}`)),
    onFriendEvent((id) => seen.push(`friend 2 ${id}`)),
    onCallStarted((id) => seen.push(`call started ${id}`)),
    onCallEnded((id) => seen.push(`call ended ${id}`)),
  ];
  cleanups.push(() => removers.forEach((remove) => remove()));
  return seen;
}

describe("realtime client on the reference service", () => {
  beforeAll(() => {
    // The page's socket is the `ws` implementation: jsdom's own WebSocket (undici's) dispatches Node events
    // into jsdom's event classes and fails on its first connection under this test environment.
    globalThis.WebSocket = NodeWebSocket as unknown as typeof WebSocket;
  });

  test("the inbox drops malformed notices and dispatches the rest in order", async ({ service }) => {
    await configurePage(service);
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    await signInPage(ana);
    const seen = record();
    const stop = startInbox(ana.id);
    cleanups.push(stop);
    const topic = `inbox:user:${ana.id}`;
    // A second listener of the same topic gets its own confirmation once the inbox's channel is joined.
    await pageListener(topic);

    const window2 = (await otherWindow(service, ana)).channel(topic, { config: { broadcast: { self: false } } });
    expect(await subscribed(window2)).toBe("SUBSCRIBED");
    const notices: unknown[] = [
      { type: "dm_call", conversation_id: 7 },
      { type: "friend_request" },
      { type: "friend_accepted", request_id: null },
      { conversation_id: "d0" },
      { type: "typing", conversation_id: "d0" },
      "dm_call",
      [{ type: "dm_call", conversation_id: "d0" }],
      { type: "dm_call", conversation_id: "d1" },
      { type: "dm_call", conversation_id: "d2", caller_user_id: bia.id },
      { type: "dm_call_end", conversation_id: "d1" },
      { type: "friend_accepted", request_id: "last" },
    ];
    for (const payload of notices) await window2.send({ type: "broadcast", event: "inbox", payload });
    await eventually("the last notice", () => seen.includes("friend 2 last"), 15_000);
    expect(seen).toEqual([
      "call started d1",
      "call started d2",
      "call ended d1",
      "friend 1 last",
      "friend 2 last",
    ]);

    // A notice the service itself sends.
    seen.length = 0;
    const sent = await call(service.url, "POST", "/api/v1/friends/requests", { token: bia.access, body: { username: ana.user.username } });
    expect(sent.status).toBe(201);
    await eventually("the friend request notice", () => seen.length === 2, 15_000);
    expect(seen).toEqual([`friend 1 ${sent.body.data.id}`, `friend 2 ${sent.body.data.id}`]);

    // Once stopped, what still arrives is ignored; another window proves it was delivered.
    stop();
    const delivered: unknown[] = [];
    const window3 = (await otherWindow(service, ana)).channel(topic, { config: { broadcast: { self: false } } });
    window3.on("broadcast", { event: "inbox" }, (message) => delivered.push(message.payload));
    expect(await subscribed(window3)).toBe("SUBSCRIBED");
    seen.length = 0;
    await window2.send({ type: "broadcast", event: "inbox", payload: { type: "dm_call_end", conversation_id: "late" } });
    await eventually("delivery to another window", () => delivered.length > 0, 15_000);
    expect(seen).toEqual([]);
  });

  test("each listener of a topic holds its own subscription", async ({ service }) => {
    await configurePage(service);
    const ana = await signUp(service, "ana");
    await signInPage(ana);
    const release = startInbox(ana.id);
    cleanups.push(release);
    const topic = `inbox:user:${ana.id}`;
    const first: unknown[] = [];
    const second: unknown[] = [];
    const a = await pageListener(topic, { inbox: (payload) => first.push(payload) });
    await pageListener(topic, { inbox: (payload) => second.push(payload) });

    a.listener.close();
    const sender = (await otherWindow(service, ana)).channel(topic, { config: { broadcast: { self: false } } });
    expect(await subscribed(sender)).toBe("SUBSCRIBED");
    await sender.send({ type: "broadcast", event: "inbox", payload: { n: 1 } });
    await eventually("the remaining listener's event", () => second.length > 0, 15_000);
    expect(first).toEqual([]);
    expect(second).toEqual([{ n: 1 }]);

    // A listener joining later still gets its own confirmation.
    const late = await pageListener(topic);
    expect(late.statuses).toEqual(["SUBSCRIBED"]);
  });

  test("presence counts a user's windows once and empties at sign-out at once", async ({ service }) => {
    await configurePage(service);
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    await signInPage(ana);
    const stop = startPlatformPresence(ana.id);
    cleanups.push(stop);
    await eventually("ana present", () => getOnlineUsers().has(ana.id), 15_000);

    const windows = [];
    for (let i = 0; i < 2; i += 1) {
      const channel = (await otherWindow(service, bia)).channel("presence:platform", { config: { presence: { key: bia.id } } });
      channel.on("presence", { event: "sync" }, () => {});
      expect(await subscribed(channel)).toBe("SUBSCRIBED");
      expect(await channel.track({ user_id: bia.id })).toBe("ok");
      windows.push(channel);
    }
    await eventually("bia present", () => getOnlineUsers().has(bia.id), 15_000);
    expect([...getOnlineUsers()].sort()).toEqual([ana.id, bia.id].sort());
    expect(isUserOnline(bia.id, false)).toBe(true);

    await windows[0].untrack();
    // The other window keeps bia present; the entry that left must have reached the page first.
    const other = (await otherWindow(service, ana)).channel("presence:platform", { config: { presence: { key: ana.id } } });
    other.on("presence", { event: "sync" }, () => {});
    expect(await subscribed(other)).toBe("SUBSCRIBED");
    await eventually("one window of bia left", () => other.presenceState()[bia.id]?.length === 1, 15_000);
    expect(getOnlineUsers().has(bia.id)).toBe(true);

    await windows[1].untrack();
    await eventually("bia gone", () => !getOnlineUsers().has(bia.id), 15_000);
    expect(isUserOnline(bia.id, false)).toBe(false);

    stop();
    expect(getOnlineUsers().size).toBe(0);
    // The service then drops ana's entry too.
    await eventually("ana's entry gone", () => !other.presenceState()[ana.id], 15_000);
  });

  test("after a sign-out the next user joins with their own realtime token", async ({ service }) => {
    await configurePage(service);
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    await signInPage(ana);
    const stopAna = startInbox(ana.id);
    await pageListener(`inbox:user:${ana.id}`);
    stopAna();
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
    await signOut();

    await signInPage(bia);
    cleanups.push(startInbox(bia.id));
    await pageListener(`inbox:user:${bia.id}`);
    // ana's inbox is no longer open to this page.
    const statuses: SubscribeStatus[] = [];
    const probe = openTopic(`inbox:user:${ana.id}`, { onStatus: (status) => statuses.push(status) });
    cleanups.push(() => probe.close());
    await eventually("the refusal", () => statuses.includes("CHANNEL_ERROR"), 15_000);
    expect(statuses).not.toContain("SUBSCRIBED");
  });
});
