// The live path as the interface meets it: the official @supabase/realtime-js client (from Node, over
// `ws`) against the real reference service and its real database.
import { afterEach } from "vitest";
import WebSocket from "ws";
import type { RealtimeClient } from "@supabase/realtime-js";
import { call } from "../service/api";
import { describe, expect, test } from "../support/fixtures";
import { collect, eventually, realtimeClient, realtimeToken, serviceSecrets, signUp, subscribed } from "./realtime";

const clients: RealtimeClient[] = [];
afterEach(async () => {
  for (const client of clients.splice(0)) {
    client.removeAllChannels();
    client.disconnect();
  }
});

async function connected(service: Parameters<typeof realtimeClient>[0], user?: Parameters<typeof realtimeToken>[1]) {
  const client = await realtimeClient(service, user ? await realtimeToken(service, user) : undefined);
  clients.push(client);
  return client;
}

describe("realtime endpoint", () => {
  test("friend request and acceptance reach the two inboxes", async ({ service }) => {
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    const anaInbox = (await connected(service, ana)).channel(`inbox:user:${ana.id}`, { config: { broadcast: { self: false } } });
    const biaInbox = (await connected(service, bia)).channel(`inbox:user:${bia.id}`, { config: { broadcast: { self: false } } });
    const toAna = collect(anaInbox, "inbox");
    const toBia = collect(biaInbox, "inbox");
    expect(await subscribed(anaInbox)).toBe("SUBSCRIBED");
    expect(await subscribed(biaInbox)).toBe("SUBSCRIBED");

    const sent = await call(service.url, "POST", "/api/v1/friends/requests", { token: ana.access, body: { username: bia.user.username } });
    expect(sent.status).toBe(201);
    const requestId = sent.body.data.id;
    await eventually("friend_request notice", () => toBia.length > 0);
    expect(toBia).toEqual([{ type: "friend_request", request_id: requestId }]);

    const accepted = await call(service.url, "POST", `/api/v1/friends/requests/${requestId}/accept`, { token: bia.access });
    expect(accepted.status).toBe(200);
    await eventually("friend_accepted notice", () => toAna.length > 0);
    expect(toAna).toEqual([{ type: "friend_accepted", request_id: requestId }]);

    const friends = await call(service.url, "GET", "/api/v1/friends", { token: ana.access });
    expect(friends.body.data.map((f: { id: string }) => f.id)).toEqual([bia.id]);
  });

  test("conversation hints reach the other participant only, and outsiders cannot join", async ({ service }) => {
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    const eve = await signUp(service, "eve");
    const opened = await call(service.url, "POST", "/api/v1/dms", { token: ana.access, body: { username: bia.user.username } });
    expect(opened.status).toBe(201);
    const topic = `chat:dm:${opened.body.data.id}`;

    const anaChannel = (await connected(service, ana)).channel(topic, { config: { broadcast: { self: false } } });
    const biaChannel = (await connected(service, bia)).channel(topic, { config: { broadcast: { self: false } } });
    const toAna = collect(anaChannel, "message");
    const toBia = collect(biaChannel, "message");
    expect(await subscribed(anaChannel)).toBe("SUBSCRIBED");
    expect(await subscribed(biaChannel)).toBe("SUBSCRIBED");

    await anaChannel.send({ type: "broadcast", event: "message", payload: { message_id: "m1", sender_user_id: ana.id } });
    await eventually("hint at the other side", () => toBia.length > 0);
    expect(toBia).toEqual([{ message_id: "m1", sender_user_id: ana.id }]);

    const outsiders = [
      ["a user outside the conversation", await connected(service, eve)],
      ["a socket without a realtime token", await connected(service)],
    ] as const;
    for (const [who, client] of outsiders) {
      const snoop = client.channel(topic, { config: { broadcast: { self: false } } });
      const overheard = collect(snoop, "message");
      expect(await subscribed(snoop), who).toBe("CHANNEL_ERROR");
      await biaChannel.send({ type: "broadcast", event: "message", payload: { message_id: "m2", sender_user_id: bia.id } });
      await eventually("second hint", () => toAna.length > 0);
      expect(overheard, who).toEqual([]);
      toAna.length = 0;
      client.removeChannel(snoop);
    }
    expect(toAna.length).toBe(0);
  });

  test("a channel that is not joined falls back to the HTTP broadcast", async ({ service }) => {
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    const opened = await call(service.url, "POST", "/api/v1/dms", { token: ana.access, body: { username: bia.user.username } });
    const topic = `chat:dm:${opened.body.data.id}`;
    const biaChannel = (await connected(service, bia)).channel(topic, { config: { broadcast: { self: false } } });
    const toBia = collect(biaChannel, "typing");
    expect(await subscribed(biaChannel)).toBe("SUBSCRIBED");

    const anaChannel = (await connected(service, ana)).channel(topic, { config: { broadcast: { self: false } } });
    expect(await anaChannel.send({ type: "broadcast", event: "typing", payload: { user_id: ana.id, display_name: "Ana" } })).toBe("ok");
    await eventually("hint over HTTP", () => toBia.length > 0);
    expect(toBia).toEqual([{ user_id: ana.id, display_name: "Ana" }]);
  });

  test("one user on two sockets counts once and leaves when both have left", async ({ service }) => {
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    const watch = (await connected(service, bia)).channel("presence:platform", { config: { presence: { key: bia.id } } });
    watch.on("presence", { event: "sync" }, () => {});
    expect(await subscribed(watch)).toBe("SUBSCRIBED");
    const online = () => Object.values(watch.presenceState()).flat().map((p) => (p as { user_id?: string }).user_id);

    const windows = [];
    for (let i = 0; i < 2; i += 1) {
      const client = await connected(service, ana);
      const channel = client.channel("presence:platform", { config: { presence: { key: ana.id } } });
      channel.on("presence", { event: "sync" }, () => {});
      expect(await subscribed(channel)).toBe("SUBSCRIBED");
      // Whatever the client claims, the entry names the authenticated user.
      expect(await channel.track({ user_id: i === 0 ? ana.id : "someone-else" })).toBe("ok");
      windows.push({ client, channel });
    }
    await eventually("two entries for ana", () => watch.presenceState()[ana.id]?.length === 2);
    expect(new Set(online())).toEqual(new Set([ana.id]));

    windows[0].client.disconnect();
    await eventually("one entry left", () => watch.presenceState()[ana.id]?.length === 1);
    await windows[1].channel.untrack();
    await eventually("ana gone", () => !watch.presenceState()[ana.id]);
  });

  test("the socket refuses a wrong public key and a join of another user's inbox", async ({ service }) => {
    const status = await new Promise<number>((resolve) => {
      const socket = new WebSocket(`${service.url.replace("http", "ws")}/realtime/v1/websocket?apikey=wrong&vsn=2.0.0`);
      socket.on("unexpected-response", (_request, response) => resolve(response.statusCode ?? 0));
      socket.on("open", () => resolve(101));
      socket.on("error", () => {});
    });
    expect(status).toBe(401);

    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    const snoop = (await connected(service, ana)).channel(`inbox:user:${bia.id}`);
    expect(await subscribed(snoop)).toBe("CHANNEL_ERROR");

    const secrets = await serviceSecrets(service);
    const fallback = await call(service.url, "POST", "/realtime/v1/api/broadcast", {
      headers: { apikey: secrets.realtime_public_key, Authorization: `Bearer ${await realtimeToken(service, ana)}` },
      body: { messages: [{ topic: `inbox:user:${bia.id}`, event: "inbox", payload: { type: "dm_call", conversation_id: "x" } }] },
    });
    expect(fallback.status).toBe(403);
  });
});
