// Guild channel hints stop at once for whoever can no longer read the channel: a member who leaves the guild,
// everyone when the channel is deleted. The official client over a real socket, and a bare socket for the
// frames themselves, against the real reference service and its database.
import { afterEach } from "vitest";
import WebSocket from "ws";
import type { RealtimeChannel, RealtimeClient } from "@supabase/realtime-js";
import { call, type SignedIn } from "../service/api";
import { describe, expect, test } from "../support/fixtures";
import type { ReferenceService } from "../support/server";
import { collect, eventually, realtimeClient, realtimeToken, serviceSecrets, signUp } from "./realtime";

const clients: RealtimeClient[] = [];
const sockets: WebSocket[] = [];
afterEach(() => {
  for (const client of clients.splice(0)) {
    client.removeAllChannels();
    client.disconnect();
  }
  for (const socket of sockets.splice(0)) socket.terminate();
});

/** A guild owned by ana with members bia and cid, its first text channel and a second one. */
async function guildOfThree(service: ReferenceService) {
  const [ana, bia, cid] = [await signUp(service, "ana"), await signUp(service, "bia"), await signUp(service, "cid")];
  const guild = (await call(service.url, "POST", "/api/v1/guilds", { token: ana.access, body: { name: "Estúdio" } })).body.data;
  const code = (await call(service.url, "GET", `/api/v1/guilds/${guild.id}/invite`, { token: ana.access })).body.data.invite_code;
  for (const member of [bia, cid]) {
    expect((await call(service.url, "POST", "/api/v1/guilds/join", { token: member.access, body: { invite_code: code } })).status).toBe(200);
  }
  const geral = (await call(service.url, "GET", `/api/v1/guilds/${guild.id}/channels`, { token: ana.access })).body.data[0].id;
  const extra = (await call(service.url, "POST", `/api/v1/guilds/${guild.id}/channels`, {
    token: ana.access,
    body: { slug: "extra", type: "text" },
  })).body.data.id;
  return { ana, bia, cid, guildId: guild.id as string, geral: geral as string, extra: extra as string };
}

/** A channel of the user's own client, with the statuses its subscription went through. */
async function listen(service: ReferenceService, user: SignedIn, channelId: string) {
  const client = await realtimeClient(service, await realtimeToken(service, user));
  clients.push(client);
  const channel: RealtimeChannel = client.channel(`chat:channel:${channelId}`, { config: { broadcast: { self: false } } });
  const hints = collect(channel, "message");
  const statuses: string[] = [];
  channel.subscribe((status) => statuses.push(status));
  await eventually(`${user.user.username} subscribed`, () => statuses.includes("SUBSCRIBED"));
  return { channel, hints, statuses };
}

describe("guild channel topics follow membership", () => {
  test("leaving the guild closes the member's channels; deleting a channel closes it for everyone", async ({ service }) => {
    const g = await guildOfThree(service);
    const ana = await listen(service, g.ana, g.geral);
    const bia = await listen(service, g.bia, g.geral);
    const cid = await listen(service, g.cid, g.geral);
    const anaExtra = await listen(service, g.ana, g.extra);
    const cidExtra = await listen(service, g.cid, g.extra);

    await ana.channel.send({ type: "broadcast", event: "message", payload: { message_id: "m1" } });
    await eventually("m1 at bia and cid", () => bia.hints.length === 1 && cid.hints.length === 1);

    expect((await call(service.url, "DELETE", `/api/v1/guilds/${g.guildId}/members/me`, { token: g.bia.access })).status).toBe(204);
    await eventually("bia's channel closed", () => bia.statuses.includes("CLOSED"));
    expect(ana.statuses).not.toContain("CLOSED");
    expect(cid.statuses).not.toContain("CLOSED");

    await ana.channel.send({ type: "broadcast", event: "message", payload: { message_id: "m2" } });
    await eventually("m2 at cid", () => cid.hints.length === 2);
    expect(bia.hints).toEqual([{ message_id: "m1" }]);

    expect((await call(service.url, "DELETE", `/api/v1/channels/${g.extra}`, { token: g.ana.access })).status).toBe(204);
    await eventually("extra closed for ana and cid", () => anaExtra.statuses.includes("CLOSED") && cidExtra.statuses.includes("CLOSED"));
    // The channel that still exists goes on.
    await cid.channel.send({ type: "broadcast", event: "message", payload: { message_id: "m3" } });
    await eventually("m3 at ana", () => ana.hints.length === 1);
    expect(ana.statuses).not.toContain("CLOSED");
  });

  test("a socket whose user left is told with phx_close and may no longer send to the topic", async ({ service }) => {
    const g = await guildOfThree(service);
    const cid = await listen(service, g.cid, g.geral);
    const key = (await serviceSecrets(service)).realtime_public_key;
    const socket = new WebSocket(`${service.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${key}&vsn=2.0.0`);
    sockets.push(socket);
    const frames: unknown[][] = [];
    socket.on("message", (data) => frames.push(JSON.parse(data.toString())));
    await new Promise((resolve, reject) => socket.once("open", resolve).once("error", reject));
    const topic = `realtime:chat:channel:${g.geral}`;
    const token = await realtimeToken(service, g.bia);
    socket.send(JSON.stringify(["7", "7", topic, "phx_join", { config: { broadcast: { self: false } }, access_token: token }]));
    await eventually("joined", () => frames.some((f) => f[3] === "phx_reply" && (f[4] as { status: string }).status === "ok"));

    expect((await call(service.url, "DELETE", `/api/v1/guilds/${g.guildId}/members/me`, { token: g.bia.access })).status).toBe(204);
    await eventually("phx_close", () => frames.find((f) => f[3] === "phx_close"));
    expect(frames.find((f) => f[3] === "phx_close")).toEqual(["7", null, topic, "phx_close", {}]);

    frames.length = 0;
    socket.send(JSON.stringify(["7", "8", topic, "broadcast", { type: "broadcast", event: "message", payload: { message_id: "x" } }]));
    await eventually("refusal", () => frames.find((f) => f[1] === "8"));
    expect(frames.find((f) => f[1] === "8")).toEqual(["7", "8", topic, "phx_reply", { status: "error", response: { reason: "unmatched topic" } }]);
    // Joining again is refused now that bia is not a member.
    socket.send(JSON.stringify(["9", "9", topic, "phx_join", { config: {}, access_token: token }]));
    await eventually("join refusal", () => frames.find((f) => f[1] === "9"));
    expect((frames.find((f) => f[1] === "9")![4] as { status: string }).status).toBe("error");
    expect(cid.hints).toEqual([]);
  });
});
