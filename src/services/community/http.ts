import { apiFetch } from "@/services/api";

/**
 * A failed community request whose status the dialogs interpret (403, 404, 409, 422…).
 * Operations whose callers only need to know that they failed throw a plain Error with the same kind of text.
 */
export class ApiStatusError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = "ApiStatusError";
    this.status = status;
  }
}

/** How a failure is reported: the operation's text, and whether the error carries the numeric status. */
export interface Failure {
  text: string;
  withStatus: boolean;
}

export function failure(text: string, withStatus = false): Failure {
  return { text, withStatus };
}

function failed(response: Response, { text, withStatus }: Failure): Error {
  const message = `${text} (${response.status})`;
  return withStatus ? new ApiStatusError(message, response.status) : new Error(message);
}

/** A path segment made from an identifier: opaque ids must never reshape the path. */
export function segment(id: string): string {
  return encodeURIComponent(id);
}

type Envelope = { data?: unknown; meta?: unknown };

/**
 * Reads an answer whose body is parsed before its status is looked at: an error answer whose body is not
 * JSON fails with the parse error. Resolves with the whole envelope.
 */
export async function parseThenCheck(response: Response, onFailure: Failure): Promise<Envelope> {
  const body = (await response.json()) as Envelope;
  if (!response.ok) throw failed(response, onFailure);
  return body;
}

/** Reads an answer whose status is looked at first; only a successful body is parsed. */
export async function checkThenParse(response: Response, onFailure: Failure): Promise<Envelope> {
  if (!response.ok) throw failed(response, onFailure);
  return (await response.json()) as Envelope;
}

/** Checks an answer whose body is never read. */
export function checkOnly(response: Response, onFailure: Failure): void {
  if (!response.ok) throw failed(response, onFailure);
}

export function get(path: string): Promise<Response> {
  return apiFetch(path);
}

export function send(method: "POST" | "PUT" | "PATCH" | "DELETE", path: string, body?: unknown): Promise<Response> {
  return apiFetch(path, body === undefined ? { method } : { method, body: JSON.stringify(body) });
}
