import { getBuildSettings } from "./settings";
import { getAccessToken, refreshSession } from "./session";

/** Paths of the session operations themselves: a 401 there is an answer, not an expired session. */
const AUTH_PATHS = ["/api/v1/auth/login", "/api/v1/auth/register", "/api/v1/auth/refresh"];

/** Turns an API path into an address; an empty base keeps it relative to the page's own origin. */
export function apiUrl(path: string, base: string = getBuildSettings().apiBaseUrl): string {
  if (path.startsWith("http://") || path.startsWith("https://") || base === "") return path;
  return (base.endsWith("/") ? base.slice(0, -1) : base) + path;
}

function authorisedHeaders(init: RequestInit): Headers {
  const headers = new Headers(init.headers);
  const token = getAccessToken();
  if (token) headers.set("Authorization", `Bearer ${token}`);
  if (init.body != null && !headers.has("Content-Type")) headers.set("Content-Type", "application/json");
  headers.set("ngrok-skip-browser-warning", "true");
  return headers;
}

/**
 * Sends an authorised request and answers the response whatever its status; only transport failures throw.
 * A 401 renews the session once (shared with every request waiting on the same renewal) and retries once.
 */
export async function apiFetch(path: string, init: RequestInit = {}): Promise<Response> {
  const url = apiUrl(path);
  const response = await fetch(url, { ...init, headers: authorisedHeaders(init) });
  if (response.status !== 401) return response;
  if (AUTH_PATHS.some((authPath) => path.includes(authPath))) return response;
  if (!(await refreshSession())) return response;
  return fetch(url, { ...init, headers: authorisedHeaders(init) });
}
