import { mergeMessages, messageCursor, newestCursor, oldestCursor, parseCallRecord } from "./messages";
import type { Message } from "./records";

function message(id: string, created_at: string, body = id): Message {
  return { id, body, created_at, author: null };
}

const ids = (list: Message[]) => list.map((m) => m.id);

describe("mergeMessages", () => {
  const a = message("a", "2026-01-01T10:00:00.000Z");
  const b = message("b", "2026-01-01T10:01:00.000Z");
  const c = message("c", "2026-01-01T10:02:00.000Z");

  test("answers the held list itself when nothing is new", () => {
    const held = [a, b];
    expect(mergeMessages(held, [b, a])).toBe(held);
    expect(mergeMessages(held, [])).toBe(held);
  });

  test.each([
    { name: "into an empty list, sorted", held: [], incoming: [c, a, b], expected: ["a", "b", "c"] },
    { name: "newer after held", held: [a], incoming: [c, b], expected: ["a", "b", "c"] },
    { name: "an older page as base", held: [b, c], incoming: [a], expected: ["a", "b", "c"] },
    { name: "duplicates inside the incoming page once", held: [a], incoming: [b, b], expected: ["a", "b"] },
  ])("merges $name", ({ held, incoming, expected }) => {
    expect(ids(mergeMessages(held, incoming))).toEqual(expected);
  });

  test("keeps the first copy of a message", () => {
    const edited = message("a", a.created_at, "changed");
    expect(mergeMessages([a], [edited, b])[0]).toBe(a);
    expect(mergeMessages([], [a, edited])).toEqual([a]);
  });

  test("equal stamps keep held first, then incoming in arrival order", () => {
    const at = "2026-01-01T10:00:00.000Z";
    const merged = mergeMessages([message("h2", at), message("h1", at)], [message("n2", at), message("n1", at)]);
    expect(ids(merged)).toEqual(["h2", "h1", "n2", "n1"]);
  });

  test("compares stamps as text", () => {
    // "Z" stamps with and without fractions compare as text, not as times.
    const merged = mergeMessages([message("x", "2026-01-01T10:00:00Z")], [message("y", "2026-01-01T10:00:00.500Z")]);
    expect(ids(merged)).toEqual(["y", "x"]);
  });

  test("does not modify the held list", () => {
    const held = [b];
    mergeMessages(held, [a]);
    expect(held).toEqual([b]);
  });
});

describe("message cursors", () => {
  test("decode to created_at then id, unchanged, without spaces", () => {
    const cursor = messageCursor(message("m 1/ü", "2026-03-04T05:06:07.089+00:00"));
    const text = new TextDecoder().decode(Uint8Array.from(atob(cursor), (ch) => ch.charCodeAt(0)));
    expect(text).toBe('{"created_at":"2026-03-04T05:06:07.089+00:00","id":"m 1/ü"}');
  });

  test.each([
    { id: "1", padding: "==" },
    { id: "12", padding: "=" },
    { id: "123", padding: "" },
  ])("uses standard base64 with padding ($id)", ({ id, padding }) => {
    const cursor = messageCursor(message(id, "2026-01-01T00:00:00Z"));
    expect(cursor).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    expect(cursor.match(/=*$/)![0]).toBe(padding);
  });

  test("newest and oldest of a sorted list; none for an empty list", () => {
    const list = [message("a", "2026-01-01T00:00:00Z"), message("b", "2026-01-02T00:00:00Z")];
    expect(newestCursor(list)).toBe(messageCursor(list[1]));
    expect(oldestCursor(list)).toBe(messageCursor(list[0]));
    expect(newestCursor([])).toBeNull();
    expect(oldestCursor([])).toBeNull();
  });
});

describe("call records", () => {
  test.each([
    { body: '{"duration_sec":59,"outcome":"answered"}', expected: { duration_sec: 59, outcome: "answered" } },
    { body: '{"duration_sec":0,"outcome":"cancelled","extra":1}', expected: { duration_sec: 0, outcome: "cancelled" } },
    { body: '{"duration_sec":"59","outcome":"answered"}', expected: null },
    { body: '{"outcome":"missed"}', expected: null },
    { body: '{"duration_sec":3,"outcome":"declined"}', expected: null },
    { body: "not json", expected: null },
    { body: "null", expected: null },
    { body: "42", expected: null },
  ])("$body", ({ body, expected }) => {
    expect(parseCallRecord(body)).toEqual(expected);
  });
});
