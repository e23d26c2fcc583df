import { installFakeFetch, json } from "@/test/fakes";
import {
  acceptFriendRequest,
  ApiStatusError,
  cancelFriendRequest,
  createChannel,
  createGuild,
  declineFriendRequest,
  deleteChannel,
  fetchGuildInviteCode,
  hideDm,
  joinGuildByInvite,
  leaveGuild,
  listChannelMessages,
  listChannels,
  listDmConversations,
  listDmMessages,
  listFriendRequests,
  listFriends,
  listGuilds,
  listMembers,
  openDm,
  renameChannel,
  renameGuild,
  sendChannelMessage,
  sendDmMessage,
  sendFriendRequest,
  unfriend,
  unhideDm,
  updateDisplayName,
} from "./index";

type Case = {
  name: string;
  run: () => Promise<unknown>;
  method: string;
  path: string;
  body: unknown;
  /** What the service answers under `data` on success, and what the operation then resolves with. */
  data?: unknown;
  result?: unknown;
};

const guild = { id: "g1", name: "Amigos" };
const channel = { id: "c1", slug: "geral", type: "text" };
const message = { id: "m1", body: "oi", created_at: "2026-01-01T10:00:00.000Z", author: null };
const conversation = { id: "d1", other_user: { id: "u2", username: "bia", display_name: "Bia" } };

const requestShapes: Case[] = [
  { name: "listGuilds", run: () => listGuilds(), method: "GET", path: "/api/v1/guilds", body: null, data: [guild], result: [guild] },
  { name: "createGuild", run: () => createGuild("Amigos"), method: "POST", path: "/api/v1/guilds", body: { name: "Amigos" }, data: guild, result: guild },
  { name: "renameGuild", run: () => renameGuild("g1", "Novo"), method: "PATCH", path: "/api/v1/guilds/g1", body: { name: "Novo" }, data: guild, result: guild },
  { name: "joinGuildByInvite", run: () => joinGuildByInvite("AbC123"), method: "POST", path: "/api/v1/guilds/join", body: { invite_code: "AbC123" }, data: guild, result: guild },
  { name: "fetchGuildInviteCode", run: () => fetchGuildInviteCode("g1"), method: "GET", path: "/api/v1/guilds/g1/invite", body: null, data: { invite_code: "XyZ" }, result: "XyZ" },
  { name: "leaveGuild", run: () => leaveGuild("g1"), method: "DELETE", path: "/api/v1/guilds/g1/members/me", body: null, result: undefined },
  { name: "listChannels", run: () => listChannels("g1"), method: "GET", path: "/api/v1/guilds/g1/channels", body: null, data: [channel], result: [channel] },
  { name: "createChannel", run: () => createChannel("g1", "voz", "voice"), method: "POST", path: "/api/v1/guilds/g1/channels", body: { slug: "voz", type: "voice" }, data: channel, result: channel },
  { name: "renameChannel", run: () => renameChannel("c1", "papo"), method: "PATCH", path: "/api/v1/channels/c1", body: { slug: "papo" }, data: channel, result: channel },
  { name: "deleteChannel", run: () => deleteChannel("c1"), method: "DELETE", path: "/api/v1/channels/c1", body: null, result: undefined },
  { name: "listMembers", run: () => listMembers("g1"), method: "GET", path: "/api/v1/guilds/g1/members", body: null, data: [], result: [] },
  { name: "sendChannelMessage", run: () => sendChannelMessage("c1", "oi\ntudo bem?"), method: "POST", path: "/api/v1/channels/c1/messages", body: { body: "oi\ntudo bem?" }, data: message, result: message },
  { name: "listDmConversations", run: () => listDmConversations(), method: "GET", path: "/api/v1/dms", body: null, data: [conversation], result: [conversation] },
  { name: "openDm", run: () => openDm("bia"), method: "POST", path: "/api/v1/dms", body: { username: "bia" }, data: conversation, result: conversation },
  { name: "sendDmMessage", run: () => sendDmMessage("d1", "olá"), method: "POST", path: "/api/v1/dms/d1/messages", body: { body: "olá" }, data: message, result: message },
  { name: "hideDm", run: () => hideDm("d1"), method: "PUT", path: "/api/v1/dms/d1/hidden", body: null, result: undefined },
  { name: "unhideDm", run: () => unhideDm("d1"), method: "DELETE", path: "/api/v1/dms/d1/hidden", body: null, result: undefined },
  { name: "listFriendRequests (default box)", run: () => listFriendRequests(), method: "GET", path: "/api/v1/friends/requests?box=incoming", body: null, data: [], result: [] },
  { name: "listFriendRequests outgoing", run: () => listFriendRequests("outgoing"), method: "GET", path: "/api/v1/friends/requests?box=outgoing", body: null, data: [], result: [] },
  { name: "sendFriendRequest", run: () => sendFriendRequest("bia"), method: "POST", path: "/api/v1/friends/requests", body: { username: "bia" }, data: { id: "r1" }, result: { id: "r1" } },
  { name: "acceptFriendRequest", run: () => acceptFriendRequest("r1"), method: "POST", path: "/api/v1/friends/requests/r1/accept", body: null, data: { ok: true }, result: { ok: true } },
  { name: "declineFriendRequest", run: () => declineFriendRequest("r1"), method: "POST", path: "/api/v1/friends/requests/r1/decline", body: null, result: undefined },
  { name: "cancelFriendRequest", run: () => cancelFriendRequest("r1"), method: "DELETE", path: "/api/v1/friends/requests/r1", body: null, result: undefined },
  { name: "listFriends", run: () => listFriends(), method: "GET", path: "/api/v1/friends", body: null, data: [], result: [] },
  { name: "unfriend", run: () => unfriend("u2"), method: "DELETE", path: "/api/v1/friends/u2", body: null, result: undefined },
  { name: "updateDisplayName", run: () => updateDisplayName("Ana Maria"), method: "PATCH", path: "/api/v1/auth/profile", body: { display_name: "Ana Maria" }, data: { display_name: "Ana Maria " }, result: "Ana Maria " },
  { name: "listDmMessages", run: () => listDmMessages("d1"), method: "GET", path: "/api/v1/dms/d1/messages", body: null, data: [message], result: [message] },
];

describe("community requests", () => {
  test.each(requestShapes)("$name sends $method $path and answers its data", async ({ run, method, path, body, data, result }) => {
    const fake = installFakeFetch(() => json(200, { data: data ?? null, meta: { next_cursor: null, prev_cursor: null } }));
    await expect(run()).resolves.toEqual(result);
    expect(fake.requests).toHaveLength(1);
    const [request] = fake.requests;
    expect(request.method).toBe(method);
    expect(request.url).toBe(path);
    expect(request.body === null ? null : JSON.parse(request.body)).toEqual(body);
    expect(request.headers.get("Content-Type")).toBe(body === null ? null : "application/json");
  });

  test("identifiers are sent as single path segments", async () => {
    const fake = installFakeFetch(() => new Response(null, { status: 204 }));
    await deleteChannel("../guilds/g1?x=1");
    expect(fake.requests[0].url).toBe("/api/v1/channels/..%2Fguilds%2Fg1%3Fx%3D1");
  });
});

type FailureCase = { name: string; run: () => Promise<unknown>; status: number; message: string; carriesStatus: boolean };

const failures: FailureCase[] = [
  { name: "listGuilds", run: () => listGuilds(), status: 500, message: "Failed to load guilds (500)", carriesStatus: false },
  { name: "createGuild", run: () => createGuild("x"), status: 422, message: "Failed to create guild (422)", carriesStatus: true },
  { name: "renameGuild", run: () => renameGuild("g1", "x"), status: 403, message: "Failed to create guild (403)", carriesStatus: true },
  { name: "joinGuildByInvite", run: () => joinGuildByInvite("nope"), status: 404, message: "Failed to create guild (404)", carriesStatus: true },
  { name: "fetchGuildInviteCode", run: () => fetchGuildInviteCode("g1"), status: 403, message: "Failed to fetch guild invite (403)", carriesStatus: true },
  { name: "leaveGuild", run: () => leaveGuild("g1"), status: 409, message: "Failed to leave guild (409)", carriesStatus: true },
  { name: "listChannels", run: () => listChannels("g1"), status: 404, message: "Failed to load channels (404)", carriesStatus: false },
  { name: "createChannel", run: () => createChannel("g1", "geral", "text"), status: 409, message: "Failed to create channel (409)", carriesStatus: true },
  { name: "renameChannel", run: () => renameChannel("c1", "x"), status: 500, message: "Failed to create channel (500)", carriesStatus: true },
  { name: "deleteChannel", run: () => deleteChannel("c1"), status: 409, message: "Failed to delete channel (409)", carriesStatus: true },
  { name: "listMembers", run: () => listMembers("g1"), status: 403, message: "Failed to load members (403)", carriesStatus: false },
  { name: "listChannelMessages", run: () => listChannelMessages("c1"), status: 403, message: "Failed to load messages (403)", carriesStatus: false },
  { name: "sendChannelMessage", run: () => sendChannelMessage("c1", "x"), status: 413, message: "Failed to send message (413)", carriesStatus: false },
  { name: "listDmConversations", run: () => listDmConversations(), status: 500, message: "Failed to load DM conversations (500)", carriesStatus: false },
  { name: "openDm", run: () => openDm("ghost"), status: 404, message: "Failed to open DM (404)", carriesStatus: false },
  { name: "listDmMessages", run: () => listDmMessages("d1"), status: 404, message: "Failed to load messages (404)", carriesStatus: false },
  { name: "sendDmMessage", run: () => sendDmMessage("d1", "x"), status: 403, message: "Failed to send DM message (403)", carriesStatus: true },
  { name: "hideDm", run: () => hideDm("d1"), status: 404, message: "Failed to hide DM (404)", carriesStatus: true },
  { name: "unhideDm", run: () => unhideDm("d1"), status: 404, message: "Failed to unhide DM (404)", carriesStatus: true },
  { name: "listFriendRequests", run: () => listFriendRequests(), status: 500, message: "Failed to load friend requests (500)", carriesStatus: true },
  { name: "sendFriendRequest", run: () => sendFriendRequest("me"), status: 422, message: "Failed to send friend request (422)", carriesStatus: true },
  { name: "acceptFriendRequest", run: () => acceptFriendRequest("r1"), status: 404, message: "Failed to accept friend request (404)", carriesStatus: true },
  { name: "declineFriendRequest", run: () => declineFriendRequest("r1"), status: 404, message: "Failed to decline friend request (404)", carriesStatus: true },
  { name: "cancelFriendRequest", run: () => cancelFriendRequest("r1"), status: 404, message: "Failed to cancel friend request (404)", carriesStatus: true },
  { name: "listFriends", run: () => listFriends(), status: 500, message: "Failed to load friends (500)", carriesStatus: true },
  { name: "unfriend", run: () => unfriend("u2"), status: 404, message: "Failed to unfriend (404)", carriesStatus: true },
  { name: "updateDisplayName", run: () => updateDisplayName("x"), status: 422, message: "Falha ao salvar o nome", carriesStatus: false },
];

async function failureOf(run: () => Promise<unknown>): Promise<Error> {
  try {
    await run();
  } catch (error) {
    return error as Error;
  }
  throw new Error("the operation did not fail");
}

describe("community failures", () => {
  test.each(failures)("$name answered $status fails with its text", async ({ run, status, message, carriesStatus }) => {
    installFakeFetch(() => json(status, { error: { code: "X", message: "nope" } }));
    const error = await failureOf(run);
    expect(error.message).toBe(message);
    if (carriesStatus) {
      expect(error).toBeInstanceOf(ApiStatusError);
      expect((error as ApiStatusError).status).toBe(status);
    } else {
      expect(error).not.toBeInstanceOf(ApiStatusError);
    }
  });

  // Some readers parse the body before they look at the status; an error page that is not JSON then
  // surfaces as the parse error. The others never parse a failed body.
  const parsesFirst = new Set([
    "listGuilds", "createGuild", "renameGuild", "joinGuildByInvite", "listChannels", "createChannel",
    "renameChannel", "listMembers", "listDmConversations", "openDm", "listChannelMessages", "listDmMessages",
  ]);
  test.each(failures)("$name with a body that is not JSON", async ({ name, run, message }) => {
    installFakeFetch(() => new Response("<html>Bad gateway</html>", { status: 502 }));
    const error = await failureOf(run);
    if (parsesFirst.has(name)) {
      expect(error).toBeInstanceOf(SyntaxError);
    } else {
      expect(error.message).toBe(message.replace(/\(\d+\)$/, "(502)"));
    }
  });

  test("a network failure surfaces as the transport's own error", async () => {
    installFakeFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    await expect(listFriends()).rejects.toThrow(new TypeError("Failed to fetch"));
  });
});

describe("channel message listings", () => {
  const cursor = "eyJjcmVhdGVkX2F0IjoiMjAyNi0wMS0wMVQxMDowMDowMFoiLCJpZCI6Im0xIn0=";
  test.each([
    { options: undefined, query: "" },
    { options: {}, query: "" },
    { options: { limit: 10, latest: true }, query: "?limit=10&latest=true" },
    { options: { latest: true, limit: 10 }, query: "?limit=10&latest=true" },
    { options: { before: cursor, limit: 10 }, query: "?before=eyJjcmVhdGVkX2F0IjoiMjAyNi0wMS0wMVQxMDowMDowMFoiLCJpZCI6Im0xIn0%3D&limit=10" },
    { options: { limit: 50, cursor }, query: "?cursor=eyJjcmVhdGVkX2F0IjoiMjAyNi0wMS0wMVQxMDowMDowMFoiLCJpZCI6Im0xIn0%3D&limit=50" },
    { options: { latest: false }, query: "" },
    { options: { limit: 0 }, query: "?limit=0" },
  ])("options $options ask for '$query'", async ({ options, query }) => {
    const fake = installFakeFetch(() => json(200, { data: [], meta: { next_cursor: null, prev_cursor: null } }));
    await listChannelMessages("c1", options);
    expect(fake.requests[0].url).toBe(`/api/v1/channels/c1/messages${query}`);
  });

  test.each([
    { meta: { next_cursor: "n", prev_cursor: "p" }, next: "n", prev: "p" },
    { meta: { next_cursor: null, prev_cursor: null }, next: null, prev: null },
    { meta: {}, next: null, prev: null },
  ])("meta $meta gives cursors $next / $prev", async ({ meta, next, prev }) => {
    installFakeFetch(() => json(200, { data: [], meta }));
    await expect(listChannelMessages("c1")).resolves.toEqual({ messages: [], nextCursor: next, prevCursor: prev });
  });

  test.each([
    { name: "listChannelMessages", run: () => listChannelMessages("c1") },
    { name: "listDmMessages", run: () => listDmMessages("d1") },
  ])("$name fails on a listing without meta", async ({ run }) => {
    installFakeFetch(() => json(200, { data: [] }));
    await expect(run()).rejects.toThrow("Failed to load messages (200)");
  });

  test("direct-message listings take only a cursor", async () => {
    const fake = installFakeFetch(() => json(200, { data: [], meta: {} }));
    await listDmMessages("d1", "a+b/c=");
    expect(fake.requests[0].url).toBe("/api/v1/dms/d1/messages?cursor=a%2Bb%2Fc%3D");
  });
});
