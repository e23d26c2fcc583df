import type { CallOutcome, CallRecord, Message } from "./records";

function byCreatedAt(a: Message, b: Message): number {
  // ISO-8601 stamps of one format sort chronologically as text.
  if (a.created_at < b.created_at) return -1;
  if (a.created_at > b.created_at) return 1;
  return 0;
}

/**
 * Adds the incoming messages that are not held yet and keeps the list sorted by `created_at`.
 * The first copy of a message wins. When nothing is new the held list itself comes back, so nothing re-renders.
 * The sort is stable: equal stamps keep held messages first, then the incoming ones in arrival order.
 */
export function mergeMessages(held: readonly Message[], incoming: readonly Message[]): Message[] {
  const known = new Set(held.map((message) => message.id));
  const fresh: Message[] = [];
  for (const message of incoming) {
    if (known.has(message.id)) continue;
    known.add(message.id);
    fresh.push(message);
  }
  if (fresh.length === 0) return held as Message[];
  return [...held, ...fresh].sort(byCreatedAt);
}

function base64(text: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The paging position of one message: base64 of {"created_at":…,"id":…}, in that order, without spaces. */
export function messageCursor(message: Pick<Message, "created_at" | "id">): string {
  return base64(JSON.stringify({ created_at: message.created_at, id: message.id }));
}

/** Cursor asking for messages newer than the newest held one (the list is sorted ascending). */
export function newestCursor(messages: readonly Message[]): string | null {
  return messages.length === 0 ? null : messageCursor(messages[messages.length - 1]);
}

/** Cursor asking for messages older than the oldest held one. */
export function oldestCursor(messages: readonly Message[]): string | null {
  return messages.length === 0 ? null : messageCursor(messages[0]);
}

const CALL_OUTCOMES: readonly string[] = ["answered", "missed", "cancelled"];

/** The call record carried by the body of a message of kind "call", or null when the body is not one. */
export function parseCallRecord(body: string): CallRecord | null {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { duration_sec, outcome } = value as Record<string, unknown>;
  if (typeof duration_sec !== "number" || !Number.isFinite(duration_sec)) return null;
  if (typeof outcome !== "string" || !CALL_OUTCOMES.includes(outcome)) return null;
  return { duration_sec, outcome: outcome as CallOutcome };
}
