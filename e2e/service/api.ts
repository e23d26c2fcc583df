import type { TestUser } from "../support/server";

/** A JSON call against the reference service; answers the status and the parsed body (null when empty). */
export async function call(
  baseUrl: string,
  method: string,
  path: string,
  options: { body?: unknown; token?: string; rawBody?: string; headers?: Record<string, string> } = {},
): Promise<{ status: number; body: any; headers: Headers }> {
  const headers: Record<string, string> = { ...options.headers };
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  let body: string | undefined = options.rawBody;
  if (options.body !== undefined) body = JSON.stringify(options.body);
  if (body !== undefined) headers["Content-Type"] ??= "application/json";
  const response = await fetch(`${baseUrl}${path}`, { method, headers, body, signal: AbortSignal.timeout(15_000) });
  const text = await response.text();
  let parsed: any = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = text;
  }
  return { status: response.status, body: parsed, headers: response.headers };
}

export interface SignedIn {
  id: string;
  access: string;
  refresh: string;
  user: TestUser;
}

/** Registers the user through the API, as the sign-up screen does (username also as display name). */
export async function register(baseUrl: string, user: TestUser): Promise<SignedIn> {
  const reply = await call(baseUrl, "POST", "/api/v1/auth/register", {
    body: { email: user.email, username: user.username, display_name: user.displayName, password: user.password },
  });
  if (reply.status !== 201) throw new Error(`register failed: ${reply.status} ${JSON.stringify(reply.body)}`);
  return { id: reply.body.data.user.id, access: reply.body.data.access_token, refresh: reply.body.data.refresh_token, user };
}
