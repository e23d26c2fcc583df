import { installFakeFetch, json } from "@/test/fakes";
import { getRealtimeClient, isRealtimeConfigured, realtimeEndpoint, renewalDelay, retainRealtimeAuth } from "./client";
import { dispatchInboxNotice, onCallEnded, onCallStarted, onFriendEvent, parseInboxNotice, startInbox } from "./inbox";
import { readPayload } from "./payload";
import { isUserOnline, onlineUsersFromPresence, startPlatformPresence } from "./presence";


describe("payload checks", () => {
  test.each([
    { value: { a: "1", b: "2", c: "3" }, expected: { a: "1", b: "2" } },
    { value: { a: "1" }, expected: { a: "1" } },
    { value: { a: "1", b: 2 }, expected: { a: "1" } },
    { value: { a: 1, b: "2" }, expected: null },
    { value: { b: "2" }, expected: null },
    { value: "a", expected: null },
    { value: null, expected: null },
    { value: ["1"], expected: null },
  ])("$value reads as $expected", ({ value, expected }) => {
    expect(readPayload(value, ["a"], ["b"])).toEqual(expected);
  });
});

describe("inbox notices", () => {
  test.each([
    { notice: { type: "friend_request", request_id: "r1" }, registry: "friend", id: "r1" },
    { notice: { type: "friend_accepted", request_id: "r2", extra: true }, registry: "friend", id: "r2" },
    { notice: { type: "dm_call", conversation_id: "d1", caller_user_id: "u9" }, registry: "callStart", id: "d1" },
    { notice: { type: "dm_call", conversation_id: "d1" }, registry: "callStart", id: "d1" },
    { notice: { type: "dm_call", conversation_id: "d1", caller_user_id: 9 }, registry: "callStart", id: "d1" },
    { notice: { type: "dm_call_end", conversation_id: "d2" }, registry: "callEnd", id: "d2" },
    { notice: { type: "dm_call", conversation_id: 7 }, registry: null, id: null },
    { notice: { type: "friend_request" }, registry: null, id: null },
    { notice: { type: "dm_call_end", request_id: "r1" }, registry: null, id: null },
    { notice: { type: "typing", conversation_id: "d1" }, registry: null, id: null },
    { notice: { request_id: "r1" }, registry: null, id: null },
    { notice: "friend_request", registry: null, id: null },
    { notice: null, registry: null, id: null },
  ])("$notice goes to $registry", ({ notice, registry, id }) => {
    const seen: [string, string][] = [];
    const removers = [
      onFriendEvent((value) => seen.push(["friend", value])),
      onCallStarted((value) => seen.push(["callStart", value])),
      onCallEnded((value) => seen.push(["callEnd", value])),
    ];
    dispatchInboxNotice(notice);
    removers.forEach((remove) => remove());
    expect(seen).toEqual(registry === null ? [] : [[registry, id]]);
  });

  test("the caller is not passed on", () => {
    expect(parseInboxNotice({ type: "dm_call", conversation_id: "d1", caller_user_id: "u9" })).toEqual({
      type: "dm_call",
      conversationId: "d1",
    });
  });

  test("listeners run in registration order and each removal takes only its own", () => {
    const order: string[] = [];
    const shared = (id: string) => order.push(`shared ${id}`);
    const removeFirst = onFriendEvent(shared);
    const removeSecond = onFriendEvent((id) => order.push(`second ${id}`));
    const removeThird = onFriendEvent(shared);
    dispatchInboxNotice({ type: "friend_accepted", request_id: "a" });
    removeFirst();
    dispatchInboxNotice({ type: "friend_accepted", request_id: "b" });
    removeSecond();
    removeThird();
    dispatchInboxNotice({ type: "friend_accepted", request_id: "c" });
    expect(order).toEqual(["shared a", "second a", "shared a", "second b", "shared b"]);
  });

  test("a listener that removes itself while running does not stop the others", () => {
    const seen: string[] = [];
    const removeSelf = onCallEnded(() => {
      seen.push("self");
      removeSelf();
    });
    const removeOther = onCallEnded(() => seen.push("other"));
    dispatchInboxNotice({ type: "dm_call_end", conversation_id: "d" });
    dispatchInboxNotice({ type: "dm_call_end", conversation_id: "d" });
    removeOther();
    expect(seen).toEqual(["self", "other", "other"]);
  });
});

describe("presence", () => {
  test.each([
    { state: {}, expected: [] },
    { state: { u1: [{ user_id: "u1" }, { user_id: "u1" }] }, expected: ["u1"] },
    { state: { u1: [{ user_id: "u1" }], u2: [{ user_id: "u2", presence_ref: "x" }] }, expected: ["u1", "u2"] },
    { state: { u1: [{ user_id: "" }, { user_id: 3 }, {}, null] }, expected: [] },
    // The key does not matter: the tracked user id does.
    { state: { whatever: [{ user_id: "u3" }] }, expected: ["u3"] },
  ])("state $state lists $expected", ({ state, expected }) => {
    expect([...onlineUsersFromPresence(state as Record<string, unknown[]>)].sort()).toEqual(expected);
  });

  test.each([
    { flag: true, expected: true },
    { flag: false, expected: false },
    { flag: undefined, expected: false },
    { flag: "true", expected: false },
    { flag: 1, expected: false },
  ])("without realtime, a record flagged $flag is online: $expected", ({ flag, expected }) => {
    expect(isRealtimeConfigured()).toBe(false);
    expect(startPlatformPresence("u1")).toBeTypeOf("function");
    expect(isUserOnline("u1", flag)).toBe(expected);
  });
});

describe("realtime configuration", () => {
  test.each([
    { settings: {}, configured: false },
    { settings: { supabaseUrl: "http://127.0.0.1:8787" }, configured: false },
    { settings: { supabaseAnonKey: "key" }, configured: false },
    { settings: { supabaseUrl: " ", supabaseAnonKey: "key" }, configured: false },
    { settings: { supabaseUrl: "http://127.0.0.1:8787", supabaseAnonKey: "key" }, configured: true },
  ])("$settings configured: $configured", async ({ settings, configured }) => {
    window.__SOLVA_DEV_SETTINGS__ = settings;
    expect(isRealtimeConfigured()).toBe(configured);
    if (!configured) await expect(getRealtimeClient()).resolves.toBeNull();
  });

  test.each([
    { url: "https://abc.supabase.co", endpoint: "wss://abc.supabase.co/realtime/v1" },
    { url: "http://127.0.0.1:8787/", endpoint: "ws://127.0.0.1:8787/realtime/v1" },
    { url: "HTTPS://Host", endpoint: "wss://Host/realtime/v1" },
  ])("$url connects to $endpoint", ({ url, endpoint }) => {
    expect(realtimeEndpoint(url)).toBe(endpoint);
  });

  test("without realtime the inbox opens nothing and asks for no token", () => {
    const fake = installFakeFetch(() => json(500, {}));
    const stop = startInbox("u1");
    stop();
    expect(fake.requests).toEqual([]);
  });
});

describe("realtime token", () => {
  const minute = 60_000;

  test.each([
    { remaining: 10 * minute, delay: 9 * minute },
    { remaining: 2 * minute + 2, delay: minute + 2 },
    { remaining: minute, delay: minute / 2 },
    { remaining: 1_500, delay: 1_000 },
    { remaining: -5, delay: 1_000 },
    { remaining: Number.NaN, delay: 1_000 },
  ])("a token with $remaining ms left is renewed after $delay ms", ({ remaining, delay }) => {
    expect(renewalDelay(1_000_000 + remaining, 1_000_000)).toBe(delay);
  });

  test("is asked for while retained, renewed before it expires, and no longer after release", async () => {
    vi.useFakeTimers({ now: new Date("2026-01-01T10:00:00Z") });
    try {
      const expiry = (minutes: number) => new Date(Date.now() + minutes * minute).toISOString();
      const fake = installFakeFetch(() => json(200, { data: { token: "rt", expires_at: expiry(10) } }));
      const tokenRequests = () => fake.to("/api/v1/realtime/token");

      const release = retainRealtimeAuth("u1");
      const releaseAgain = retainRealtimeAuth("u1");
      await vi.advanceTimersByTimeAsync(0);
      expect(tokenRequests()).toHaveLength(1);
      expect(tokenRequests()[0].method).toBe("POST");

      await vi.advanceTimersByTimeAsync(9 * minute - 1);
      expect(tokenRequests()).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(tokenRequests()).toHaveLength(2);

      release();
      await vi.advanceTimersByTimeAsync(9 * minute);
      expect(tokenRequests()).toHaveLength(3);

      releaseAgain();
      await vi.advanceTimersByTimeAsync(60 * minute);
      expect(tokenRequests()).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  test("a failed request is tried again while retained", async () => {
    vi.useFakeTimers();
    try {
      let answer = json(503, {});
      const fake = installFakeFetch(() => answer);
      const release = retainRealtimeAuth("u2");
      await vi.advanceTimersByTimeAsync(0);
      answer = json(200, { data: { token: "rt", expires_at: new Date(Date.now() + 600_000).toISOString() } });
      await vi.advanceTimersByTimeAsync(15_000);
      expect(fake.to("/api/v1/realtime/token")).toHaveLength(2);
      release();
    } finally {
      vi.useRealTimers();
    }
  });
});
