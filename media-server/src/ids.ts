import { randomBytes } from "node:crypto";

const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

/** A server id with LiveKit's prefixes: "RM_" rooms, "PA_" participants, "TR_" tracks. */
export function newSid(prefix: "RM_" | "PA_" | "TR_"): string {
  const bytes = randomBytes(12);
  let id = prefix;
  for (const byte of bytes) id += alphabet[byte % alphabet.length];
  return id;
}
