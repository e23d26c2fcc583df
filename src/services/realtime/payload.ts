/**
 * Reads a realtime payload: it must be an object whose required fields are all strings, or it is dropped (null).
 * Optional fields are kept only when they are strings. Nothing else of the payload is passed on.
 */
export function readPayload<R extends string, O extends string = never>(
  value: unknown,
  required: readonly R[],
  optional: readonly O[] = [],
): ({ [K in R]: string } & { [K in O]?: string }) | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const source = value as Record<string, unknown>;
  const result: Record<string, string> = {};
  for (const key of required) {
    const field = source[key];
    if (typeof field !== "string") return null;
    result[key] = field;
  }
  for (const key of optional) {
    const field = source[key];
    if (typeof field === "string") result[key] = field;
  }
  return result as { [K in R]: string } & { [K in O]?: string };
}
