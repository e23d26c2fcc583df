import { createHmac, timingSafeEqual } from "node:crypto";

/** What a participant may do in its room, read from a verified access token. */
export interface Grant {
  identity: string;
  name: string;
  metadata: string;
  attributes: Record<string, string>;
  room: string;
  roomJoin: boolean;
  roomAdmin: boolean;
  canPublish: boolean;
  canSubscribe: boolean;
  canPublishData: boolean;
  hidden: boolean;
}

export class TokenError extends Error {}

/** Clock skew tolerated on `exp` and `nbf`, in seconds. */
export const LEEWAY_SECONDS = 60;

function decodePart(part: string, what: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    if (value && typeof value === "object" && !Array.isArray(value)) return value as Record<string, unknown>;
  } catch {
    // reported below
  }
  throw new TokenError(`invalid token: malformed ${what}`);
}

const flag = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
const text = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * Verifies an HS256 access token signed with `secret` for `apiKey` and returns its grant.
 * Permissions left out of the token are allowed, as LiveKit servers read them.
 */
export function verifyToken(token: string, apiKey: string, secret: string, nowSeconds = Date.now() / 1000): Grant {
  const parts = token.split(".");
  if (parts.length !== 3) throw new TokenError("invalid token: not a JWT");
  const [headerPart, payloadPart, signaturePart] = parts;
  const header = decodePart(headerPart, "header");
  if (header.alg !== "HS256") throw new TokenError("invalid token: unsupported algorithm");
  const expected = createHmac("sha256", secret).update(`${headerPart}.${payloadPart}`).digest();
  const given = Buffer.from(signaturePart, "base64url");
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new TokenError("invalid token: signature does not match");
  }
  const claims = decodePart(payloadPart, "payload");
  if (claims.iss !== apiKey) throw new TokenError("invalid token: unknown API key");
  if (typeof claims.exp !== "number") throw new TokenError("invalid token: no expiry");
  if (claims.exp + LEEWAY_SECONDS < nowSeconds) throw new TokenError("invalid token: expired");
  if (typeof claims.nbf === "number" && claims.nbf - LEEWAY_SECONDS > nowSeconds) {
    throw new TokenError("invalid token: not valid yet");
  }
  const video = (claims.video && typeof claims.video === "object" ? claims.video : {}) as Record<string, unknown>;
  const attributes: Record<string, string> = {};
  if (claims.attributes && typeof claims.attributes === "object") {
    for (const [key, value] of Object.entries(claims.attributes)) if (typeof value === "string") attributes[key] = value;
  }
  return {
    identity: text(claims.sub),
    name: text(claims.name),
    metadata: text(claims.metadata),
    attributes,
    room: text(video.room),
    roomJoin: flag(video.roomJoin, false),
    roomAdmin: flag(video.roomAdmin, false),
    canPublish: flag(video.canPublish, true),
    canSubscribe: flag(video.canSubscribe, true),
    canPublishData: flag(video.canPublishData, true),
    hidden: flag(video.hidden, false),
  };
}

/** Verifies a token for joining a room: it must name a participant and grant joining its room. */
export function verifyJoinToken(token: string, apiKey: string, secret: string, nowSeconds?: number): Grant {
  const grant = verifyToken(token, apiKey, secret, nowSeconds);
  if (!grant.identity) throw new TokenError("invalid token: no participant identity");
  if (!grant.roomJoin || !grant.room) throw new TokenError("permissions denied: the token does not grant joining a room");
  return grant;
}
