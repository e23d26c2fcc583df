import { createHmac } from "node:crypto";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import WebSocket from "ws";
import {
  AddTrackRequest,
  DisconnectReason,
  ParticipantInfo_State,
  RequestResponse_Reason,
  SignalRequest,
  SignalResponse,
  SignalTarget,
  TrackSource,
  TrackType,
} from "@livekit/protocol";
import { mintToken, startMediaServer, type MediaServer } from "./support/mediaServer";

// Raw signalling clients (the protocol's own message types over a WebSocket) against the real media server,
// for what a well-behaved library never sends.

let server: MediaServer;

beforeAll(async () => {
  server = await startMediaServer();
});

afterAll(async () => {
  await server?.stop();
});

type Case = NonNullable<SignalResponse["message"]["case"]>;

interface RawClient {
  socket: WebSocket;
  messages: SignalResponse[];
  closed: Promise<number>;
  /** Waits (bounded) for the first message of that kind matching `accept`, seen before or after the call. */
  next<C extends Case>(kind: C, accept?: (value: Extract<SignalResponse["message"], { case: C }>["value"]) => boolean): Promise<Extract<SignalResponse["message"], { case: C }>["value"]>;
  send(message: SignalRequest["message"]): void;
}

function connect(query: string): Promise<RawClient | { refused: number; body: string }> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`${server.url}/rtc?${query}`);
    const messages: SignalResponse[] = [];
    const waiters = new Set<() => void>();
    const closed = new Promise<number>((done) => socket.on("close", (code) => done(code)));
    socket.on("message", (data: Buffer) => {
      messages.push(SignalResponse.fromBinary(new Uint8Array(data)));
      for (const wake of waiters) wake();
    });
    socket.on("unexpected-response", (_req, res) => {
      let body = "";
      res.on("data", (chunk: Buffer) => (body += chunk.toString()));
      res.on("end", () => resolve({ refused: res.statusCode ?? 0, body }));
    });
    socket.on("error", () => {});
    socket.on("open", () =>
      resolve({
        socket,
        messages,
        closed,
        send: (message) => socket.send(new SignalRequest({ message }).toBinary()),
        next(kind, accept = () => true) {
          return new Promise((found, fail) => {
            const check = () => {
              const hit = messages.find((m) => m.message.case === kind && accept(m.message.value as never));
              if (!hit) return false;
              waiters.delete(check);
              clearTimeout(timer);
              found(hit.message.value as never);
              return true;
            };
            const timer = setTimeout(() => {
              waiters.delete(check);
              fail(new Error(`no ${kind} message within 10 s`));
            }, 10_000);
            if (!check()) waiters.add(check);
          });
        },
      }),
    );
    setTimeout(() => reject(new Error("no answer to the WebSocket request")), 10_000);
  });
}

async function join(identity: string, room: string, grant = {}): Promise<RawClient> {
  const client = await connect(`access_token=${await mintToken(server, identity, room, grant)}&protocol=16`);
  if (!("socket" in client)) throw new Error(`join refused: ${client.body}`);
  await client.next("join");
  return client;
}

function sign(claims: Record<string, unknown>, secret: string): string {
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const body = `${part({ alg: "HS256", typ: "JWT" })}.${part(claims)}`;
  return `${body}.${createHmac("sha256", secret).update(body).digest("base64url")}`;
}

async function pingWorks(client: RawClient) {
  const stamp = BigInt(Date.now());
  client.send({ case: "ping", value: stamp });
  client.send({ case: "pingReq", value: { timestamp: stamp, rtt: 0n } as never });
  await client.next("pong");
  const pong = await client.next("pongResp", (p) => p.lastPingTimestamp === stamp);
  expect(pong.timestamp).toBeGreaterThan(0n);
}

describe("joining", () => {
  test("the join answer describes the room, the participant and the connection", async () => {
    const first = await join("ana", "g:1", { canPublishData: false });
    const second = await join("bia", "g:1");
    const answer = await second.next("join");
    expect(answer.room?.name).toBe("g:1");
    expect(answer.participant).toMatchObject({ identity: "bia", name: "Name bia" });
    expect(answer.participant?.sid).toMatch(/^PA_/);
    expect(answer.otherParticipants.map((p) => [p.identity, p.permission?.canPublishData])).toEqual([["ana", false]]);
    expect(answer).toMatchObject({ subscriberPrimary: true, pingInterval: 5, pingTimeout: 15 });
    expect(answer.serverVersion).not.toBe("");
    // The subscriber connection is offered by the server, with both data channels in it.
    const offer = await second.next("offer");
    expect(offer.sdp).toMatch(/m=application/);
    expect(offer.sdp).not.toMatch(/a=candidate:(?!\S+ \d+ \S+ \d+ 127\.0\.0\.1 )/);
    // Its candidates follow the offer (a client cannot use them before) and are on loopback.
    const candidate = await second.next("trickle", (t) => t.target === SignalTarget.SUBSCRIBER);
    expect(JSON.parse(candidate.candidateInit).candidate).toContain(" 127.0.0.1 ");
    const kinds = second.messages.map((m) => (m.message.case === "trickle" ? `trickle-${m.message.value.target}` : m.message.case));
    expect(kinds.indexOf(`trickle-${SignalTarget.SUBSCRIBER}`)).toBeGreaterThan(kinds.indexOf("offer"));
    await first.next("update", (u) => u.participants.some((p) => p.identity === "bia"));
    await pingWorks(second);
    first.socket.close();
    await second.next("update", (u) => u.participants.some((p) => p.identity === "ana" && p.state === ParticipantInfo_State.DISCONNECTED));
    second.socket.close();
  });

  test("a second join with the same identity replaces the first", async () => {
    const old = await join("dup", "g:2");
    const fresh = await join("dup", "g:2");
    const leave = await old.next("leave");
    expect(leave.reason).toBe(DisconnectReason.DUPLICATE_IDENTITY);
    await old.closed;
    await pingWorks(fresh);
    fresh.socket.close();
  });
});

describe("bad input is refused without disturbing the room", () => {
  const now = () => Math.floor(Date.now() / 1000);
  const claims = (extra: Record<string, unknown> = {}) => ({
    iss: "test-key",
    sub: "eve",
    exp: now() + 600,
    video: { room: "g:3", roomJoin: true },
    ...extra,
  });

  test.each([
    { why: "no token", query: () => "" },
    { why: "a token signed with another secret", query: () => `access_token=${sign(claims(), "not-the-secret")}` },
    { why: "an expired token", query: () => `access_token=${sign(claims({ exp: now() - 120 }), server.apiSecret)}` },
    { why: "a token without an expiry", query: () => `access_token=${sign(claims({ exp: undefined }), server.apiSecret)}` },
    { why: "a token of another key", query: () => `access_token=${sign(claims({ iss: "other" }), server.apiSecret)}` },
    { why: "a token that does not grant joining", query: () => `access_token=${sign(claims({ video: { room: "g:3" } }), server.apiSecret)}` },
    { why: "a join to another room than the token's", query: () => `access_token=${sign(claims(), server.apiSecret)}&room=g:other` },
    { why: "a garbled token", query: () => "access_token=abc.def.ghi" },
  ])("$why", async ({ query }) => {
    const bystander = await join("bystander", "g:3");
    const attempt = await connect(query());
    expect(attempt).toMatchObject({ refused: 401 });
    const validate = await fetch(`${server.httpUrl}/rtc/validate?${query()}`);
    expect(validate.status).toBe(401);
    expect(await validate.text()).not.toBe("");
    await pingWorks(bystander);
    expect(bystander.messages.filter((m) => m.message.case === "update")).toEqual([]);
    bystander.socket.close();
    await bystander.closed;
  });

  test("a malformed signal frame closes only its sender's connection", async () => {
    const bystander = await join("steady", "g:4");
    const mallory = await join("mallory", "g:4");
    await bystander.next("update", (u) => u.participants.some((p) => p.identity === "mallory"));
    mallory.socket.send(Buffer.from([0xff, 0xff, 0xff, 0x01, 0x02]));
    expect(await mallory.closed).toBe(1007);
    await bystander.next("update", (u) =>
      u.participants.some((p) => p.identity === "mallory" && p.state === ParticipantInfo_State.DISCONNECTED),
    );
    await pingWorks(bystander);
    bystander.socket.close();
  });

  test("a watch token's track announcement is refused", async () => {
    const viewer = await join("viewer", "s:5", { canPublish: false });
    viewer.send({
      case: "addTrack",
      value: new AddTrackRequest({ cid: "mic-1", name: "microphone", type: TrackType.AUDIO, source: TrackSource.MICROPHONE }),
    });
    const refusal = await viewer.next("requestResponse");
    expect(refusal.reason).toBe(RequestResponse_Reason.NOT_ALLOWED);
    expect(viewer.messages.some((m) => m.message.case === "trackPublished")).toBe(false);
    await pingWorks(viewer);
    viewer.socket.close();
  });
});

describe("HTTP", () => {
  test.each([
    { method: "HEAD", path: "/", status: 200 },
    { method: "GET", path: "/rtc/v1/validate", status: 404 },
    { method: "GET", path: "/rtc/v1", status: 404 },
    { method: "OPTIONS", path: "/rtc/validate", status: 204 },
    { method: "GET", path: "/nothing-here", status: 404 },
  ])("$method $path answers $status to any origin", async ({ method, path, status }) => {
    const response = await fetch(`${server.httpUrl}${path}`, { method, headers: { Origin: "https://solva.localhost" } });
    expect(response.status).toBe(status);
    expect(response.headers.get("access-control-allow-origin")).toBe("*");
  });

  test("validation accepts a good token, from the query or a bearer header", async () => {
    const token = await mintToken(server, "val", "g:6");
    expect((await fetch(`${server.httpUrl}/rtc/validate?access_token=${token}`)).status).toBe(200);
    expect((await fetch(`${server.httpUrl}/rtc/validate`, { headers: { Authorization: `Bearer ${token}` } })).status).toBe(200);
  });

  test.each([
    { why: "no token", token: async () => "", status: 401 },
    { why: "a participant token", token: () => mintToken(server, "p", "u:7"), status: 403 },
    { why: "an admin token of another room", token: () => mintToken(server, "svc", "u:8", { roomAdmin: true, roomJoin: false }), status: 403 },
    { why: "an admin token of the room", token: () => mintToken(server, "svc", "u:7", { roomAdmin: true, roomJoin: false }), status: 200 },
  ])("the room service's SendData with $why answers $status", async ({ token, status }) => {
    const response = await fetch(`${server.httpUrl}/twirp/livekit.RoomService/SendData`, {
      method: "POST",
      headers: { Authorization: `Bearer ${await token()}`, "Content-Type": "application/json" },
      body: JSON.stringify({ room: "u:7", data: Buffer.from("{}").toString("base64"), kind: "RELIABLE" }),
    });
    expect(response.status).toBe(status);
  });
});
