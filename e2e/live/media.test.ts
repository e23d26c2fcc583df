// Media tokens, calls, broadcasts and billing against the real service. Tokens are checked with the
// official livekit-server-sdk TokenVerifier, as a LiveKit server would check them; no media server runs.
import { execFile } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { TokenVerifier } from "livekit-server-sdk";
import type { RealtimeClient } from "@supabase/realtime-js";
import { afterEach } from "vitest";
import { call, type SignedIn } from "../service/api";
import { serverBinary } from "../support/paths";
import type { ReferenceService } from "../support/server";
import { describe, expect, test } from "../support/fixtures";
import { collect, eventually, realtimeClient, realtimeToken, serviceSecrets, signUp, subscribed } from "./realtime";

const clients: RealtimeClient[] = [];
afterEach(() => {
  for (const client of clients.splice(0)) {
    client.removeAllChannels();
    client.disconnect();
  }
});

async function inbox(service: ReferenceService, user: SignedIn) {
  const client = await realtimeClient(service, await realtimeToken(service, user));
  clients.push(client);
  const channel = client.channel(`inbox:user:${user.id}`, { config: { broadcast: { self: false } } });
  const notices = collect(channel, "inbox");
  expect(await subscribed(channel)).toBe("SUBSCRIBED");
  return notices;
}

const token = (service: ReferenceService, user: SignedIn, body: object) =>
  call(service.url, "POST", "/api/v1/livekit/token", { token: user.access, body });

describe("media tokens", () => {
  test("each purpose grants exactly its room and rights, and refuses everyone else", async ({ service }) => {
    const secrets = await serviceSecrets(service);
    const verifier = new TokenVerifier(secrets.livekit_api_key, secrets.livekit_api_secret);
    const owner = await signUp(service, "owner");
    const friend = await signUp(service, "friend");
    const stranger = await signUp(service, "stranger");

    const guild = await call(service.url, "POST", "/api/v1/guilds", { token: owner.access, body: { name: "Sala" } });
    const guildId = guild.body.data.id;
    const voice = await call(service.url, "POST", `/api/v1/guilds/${guildId}/channels`, {
      token: owner.access,
      body: { slug: "voz", type: "voice" },
    });
    const dm = await call(service.url, "POST", "/api/v1/dms", { token: owner.access, body: { username: friend.user.username } });
    const broadcast = await call(service.url, "POST", "/api/v1/broadcasts", { token: owner.access, body: { resolution: "720p" } });
    const broadcastId = broadcast.body.data.id;
    const code = (await call(service.url, "POST", `/api/v1/broadcasts/${broadcastId}/invite`, { token: owner.access, body: {} })).body.data.invite_code;
    expect((await call(service.url, "POST", "/api/v1/broadcasts/join", { token: friend.access, body: { invite_code: code } })).status).toBe(200);

    const cases = [
      { purpose: "presence", room: `g:${guildId}`, rights: [false, true, true] },
      { purpose: "voice", room: `v:${voice.body.data.id}`, rights: [true, true, true] },
      { purpose: "dm", room: `dm:${dm.body.data.id}`, rights: [false, true, true] },
      { purpose: "dm_voice", room: `dv:${dm.body.data.id}`, rights: [true, true, true] },
      { purpose: "inbox", room: `u:${owner.id}`, rights: [false, true, true] },
      { purpose: "broadcast", room: `s:${broadcastId}`, rights: [true, true, true] },
      { purpose: "watch", room: `s:${broadcastId}`, rights: [true, true, true] },
    ];
    for (const { purpose, room, rights } of cases) {
      const reply = await token(service, owner, { purpose, room, initiate_call: false });
      expect(reply.status, purpose).toBe(200);
      expect(reply.body.data.url).toBe("ws://localhost:7880");
      expect(reply.body.data.identity).toBe(owner.id);
      const claims = await verifier.verify(reply.body.data.token);
      expect(claims.sub, purpose).toBe(owner.id);
      expect(claims.name, purpose).toBe(owner.user.displayName);
      expect(claims.video, purpose).toMatchObject({
        room,
        roomJoin: true,
        canPublish: purpose === "watch" ? false : rights[0],
        canSubscribe: rights[1],
        canPublishData: purpose === "watch" ? false : rights[2],
      });
    }

    // The viewer may watch but never publish into the broadcast.
    const watching = await token(service, friend, { purpose: "watch", room: `s:${broadcastId}` });
    expect(watching.status).toBe(200);
    expect((await verifier.verify(watching.body.data.token)).video).toMatchObject({ canPublish: false, canPublishData: false, canSubscribe: true });

    const refused = [
      ["stranger in the guild room", stranger, "presence", `g:${guildId}`],
      ["stranger in the voice channel", stranger, "voice", `v:${voice.body.data.id}`],
      ["voice purpose for a guild room", owner, "voice", `g:${guildId}`],
      ["stranger in the conversation", stranger, "dm", `dm:${dm.body.data.id}`],
      ["stranger in the call", stranger, "dm_voice", `dv:${dm.body.data.id}`],
      ["someone else's inbox", friend, "inbox", `u:${owner.id}`],
      ["viewer publishing the broadcast", friend, "broadcast", `s:${broadcastId}`],
      ["watching without joining", stranger, "watch", `s:${broadcastId}`],
      ["room of another kind", owner, "dm", `dv:${dm.body.data.id}`],
    ] as const;
    for (const [why, user, purpose, room] of refused) {
      expect((await token(service, user, { purpose, room })).status, why).toBe(403);
    }
    expect((await token(service, owner, { purpose: "teleport", room: "x:1" })).status).toBe(422);
  });
});

describe("direct-message calls", () => {
  test("the callee is rung, and the call is recorded once however many sides report", async ({ service }) => {
    const ana = await signUp(service, "ana");
    const bia = await signUp(service, "bia");
    const dm = await call(service.url, "POST", "/api/v1/dms", { token: ana.access, body: { username: bia.user.username } });
    const conversationId = dm.body.data.id;
    const toAna = await inbox(service, ana);
    const toBia = await inbox(service, bia);

    expect((await token(service, ana, { purpose: "dm_voice", room: `dv:${conversationId}`, initiate_call: false })).status).toBe(200);
    await eventually("dm_call at the callee", () => toBia.length > 0);
    expect(toBia).toEqual([{ type: "dm_call", conversation_id: conversationId, caller_user_id: ana.id }]);
    // Answering asks for a token too; it joins the call instead of starting another.
    expect((await token(service, bia, { purpose: "dm_voice", room: `dv:${conversationId}`, initiate_call: false })).status).toBe(200);

    const end = (user: SignedIn, body: object) => call(service.url, "POST", "/api/v1/livekit/dm-call/end", { token: user.access, body });
    const report = { conversation_id: conversationId, initiator_user_id: ana.id, duration_sec: 90, outcome: "answered" };
    const invalid = [
      { ...report, outcome: "hung-up" },
      { ...report, duration_sec: -1 },
      { ...report, duration_sec: 1.5 },
    ];
    for (const body of invalid) expect((await end(ana, body)).status, JSON.stringify(body)).toBe(422);
    expect((await end((await signUp(service, "eve")), report)).status).toBe(404);

    expect((await end(bia, report)).status).toBe(200);
    expect((await end(ana, { ...report, duration_sec: 91 })).status).toBe(200);
    await eventually("dm_call_end at both", () => toAna.length > 0 && toBia.length > 1);
    expect(toAna).toEqual([{ type: "dm_call_end", conversation_id: conversationId }]);
    expect(toBia.slice(1)).toEqual([{ type: "dm_call_end", conversation_id: conversationId }]);

    const messages = await call(service.url, "GET", `/api/v1/dms/${conversationId}/messages`, { token: bia.access });
    const records = messages.body.data.filter((m: { kind: string }) => m.kind === "call");
    expect(records).toHaveLength(1);
    expect(JSON.parse(records[0].body)).toEqual({ duration_sec: 90, outcome: "answered" });
    expect(records[0].author.id).toBe(ana.id);
  });
});

describe("broadcasts and billing", () => {
  test("join errors, premium resolution and the plan commands", async ({ service }) => {
    const host = await signUp(service, "host");
    const viewer = await signUp(service, "viewer");
    const post = (user: SignedIn, path: string, body: object = {}) => call(service.url, "POST", path, { token: user.access, body });

    const billing = await call(service.url, "GET", "/api/v1/billing/me", { token: host.access });
    expect(billing.body.data).toEqual({ plan: "free", can_broadcast_1440p: false, premium_price: "19.90", premium_cycle: "MONTHLY" });
    const checkout = await post(host, "/api/v1/billing/checkout");
    expect([checkout.status, checkout.body.error.code]).toEqual([503, "BILLING_UNAVAILABLE"]);
    const premium = await post(host, "/api/v1/broadcasts", { resolution: "1440p" });
    expect([premium.status, premium.body.error.code]).toEqual([403, "PLAN_REQUIRED"]);
    expect((await post(host, "/api/v1/broadcasts", { resolution: "4k" })).status).toBe(422);

    const run = promisify(execFile);
    await run(serverBinary, ["grant-premium", host.user.email, "--db", join(service.dataDir, "solva.db")]);
    expect((await call(service.url, "GET", "/api/v1/billing/me", { token: host.access })).body.data.plan).toBe("premium");
    const created = await post(host, "/api/v1/broadcasts", { resolution: "1440p" });
    expect(created.status).toBe(201);
    const id = created.body.data.id;
    const code: string = (await post(host, `/api/v1/broadcasts/${id}/invite`)).body.data.invite_code;
    expect(code).toMatch(/^[A-Z0-9]{8}$/);
    expect((await post(host, `/api/v1/broadcasts/${id}/invite`)).body.data.invite_code).toBe(code);
    await run(serverBinary, ["revoke-premium", host.user.email, "--db", join(service.dataDir, "solva.db")]);
    expect((await post(host, "/api/v1/broadcasts", { resolution: "1440p" })).status).toBe(403);

    const typed = `${code.slice(0, 4).toLowerCase()}-${code.slice(4)}`;
    const joined = await post(viewer, "/api/v1/broadcasts/join", { invite_code: typed });
    expect(joined.status).toBe(200);
    expect(joined.body.data).toEqual({ room: `s:${id}`, broadcaster_display_name: host.user.displayName });

    expect((await post(viewer, `/api/v1/broadcasts/${id}/end`)).status).toBe(403);
    expect((await post(host, `/api/v1/broadcasts/${id}/end`)).status).toBe(200);
    const ended = await post(viewer, "/api/v1/broadcasts/join", { invite_code: code });
    expect(ended.status).toBe(410);
    expect(ended.body.error.message.toLowerCase()).toContain("ended");

    const guesser = await signUp(service, "guesser");
    for (let attempt = 0; attempt < 10; attempt += 1) {
      expect((await post(guesser, "/api/v1/broadcasts/join", { invite_code: `ZZZZ${attempt}000` })).status).toBe(404);
    }
    expect((await post(guesser, "/api/v1/broadcasts/join", { invite_code: "ZZZZ0000" })).status).toBe(429);
    // The limit is per user: someone else still gets a plain answer.
    expect((await post(viewer, "/api/v1/broadcasts/join", { invite_code: "ZZZZ0000" })).status).toBe(404);
  });
});
