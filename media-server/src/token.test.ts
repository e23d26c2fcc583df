import { createHmac } from "node:crypto";
import { describe, expect, test } from "vitest";
import { AccessToken } from "livekit-server-sdk";
import { verifyJoinToken, verifyToken } from "./token";

const key = "key";
const secret = "secret-of-at-least-some-length";
const now = 1_800_000_000;

function sign(claims: Record<string, unknown>, header: Record<string, unknown> = { alg: "HS256", typ: "JWT" }, withSecret = secret) {
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const body = `${part(header)}.${part(claims)}`;
  return `${body}.${createHmac("sha256", withSecret).update(body).digest("base64url")}`;
}

const base = { iss: key, sub: "u1", exp: now + 60, video: { room: "v:1", roomJoin: true } };

describe("verifyToken", () => {
  test("reads a token made by the server SDK, with omitted permissions allowed", async () => {
    const token = new AccessToken(key, secret, { identity: "u1", name: "Ana", metadata: "m", ttl: 600 });
    token.addGrant({ room: "v:1", roomJoin: true, canPublish: false });
    const grant = verifyJoinToken(await token.toJwt(), key, secret);
    expect(grant).toMatchObject({
      identity: "u1",
      name: "Ana",
      metadata: "m",
      room: "v:1",
      roomJoin: true,
      canPublish: false,
      canSubscribe: true,
      canPublishData: true,
      roomAdmin: false,
    });
  });

  test.each([
    { why: "expired within the minute of leeway", claims: { ...base, exp: now - 59 }, error: null },
    { why: "expired beyond the leeway", claims: { ...base, exp: now - 61 }, error: /expired/ },
    { why: "without an expiry", claims: { ...base, exp: undefined }, error: /no expiry/ },
    { why: "not valid yet", claims: { ...base, nbf: now + 120 }, error: /not valid yet/ },
    { why: "of another API key", claims: { ...base, iss: "other" }, error: /API key/ },
  ])("a token $why", ({ claims, error }) => {
    const run = () => verifyToken(sign(claims), key, secret, now);
    if (error) expect(run).toThrow(error);
    else expect(run().identity).toBe("u1");
  });

  test.each([
    { why: "a wrong signature", token: () => sign(base, undefined, "another-secret") },
    { why: "another algorithm", token: () => sign(base, { alg: "none" }) },
    { why: "two parts", token: () => sign(base).split(".").slice(0, 2).join(".") },
    { why: "a payload that is not JSON", token: () => `${sign(base).split(".")[0]}.bm90LWpzb24.${sign(base).split(".")[2]}` },
  ])("a token with $why is refused", ({ token }) => {
    expect(() => verifyToken(token(), key, secret, now)).toThrow(/invalid token/);
  });

  test.each([
    { why: "no identity", claims: { ...base, sub: undefined } },
    { why: "no room", claims: { ...base, video: { roomJoin: true } } },
    { why: "no join permission", claims: { ...base, video: { room: "v:1" } } },
  ])("a join token with $why is refused", ({ claims }) => {
    expect(() => verifyJoinToken(sign(claims), key, secret, now)).toThrow();
  });
});
