/** Which screen an address shows, and where a signed-out or freshly restored user is sent. Pure rules. */

export const PROTECTED_PATHS = ["/", "/app", "/canais/@me"] as const;
export const DEFAULT_DESTINATION = "/canais/@me";
export const NEXT_PARAM = "next";

/** Paths that show the sign-in screen to a visitor without a session. */
const SIGN_IN_SUBSTITUTED = new Set(["/", "/app", "/canais/@me", "/app/@me"]);

export type Route =
  | { screen: "assistir"; key: string; inviteCode?: string }
  | { screen: "invite"; key: string; inviteCode: string }
  | { screen: "login"; key: "login" }
  | { screen: "cadastro"; key: "cadastro" }
  | { screen: "home"; key: "me" }
  | { screen: "friends"; key: "friends" }
  | { screen: "shell"; key: "shell" };

/** The path without its query or fragment: in-app navigation keeps the query in the current path. */
export function pathnameOf(path: string): string {
  const end = path.search(/[?#]/);
  return end === -1 ? path : path.slice(0, end);
}

function segmentAfter(prefix: string, pathname: string): string | null {
  if (!pathname.startsWith(prefix)) return null;
  const segment = pathname.slice(prefix.length);
  return segment !== "" && !segment.includes("/") ? segment : null;
}

export function resolveRoute(path: string, signedIn: boolean): Route {
  const real = pathnameOf(path);
  const pathname = !signedIn && SIGN_IN_SUBSTITUTED.has(real) ? "/login" : real;

  if (pathname === "/assistir") return { screen: "assistir", key: "assistir:" };
  const watchCode = segmentAfter("/assistir/", pathname);
  if (watchCode !== null) return { screen: "assistir", key: `assistir:${watchCode}`, inviteCode: watchCode };
  const inviteCode = segmentAfter("/convite/", real);
  if (inviteCode !== null) return { screen: "invite", key: `invite:${inviteCode}`, inviteCode };
  if (pathname === "/login") return { screen: "login", key: "login" };
  if (pathname === "/cadastro") return { screen: "cadastro", key: "cadastro" };
  if (pathname === "/canais/@me") return { screen: "home", key: "me" };
  if (pathname === "/amigos") return { screen: "friends", key: "friends" };
  return { screen: "shell", key: "shell" };
}

/** The first redirect rule that applies once booting is over, or null. */
export function redirectFor(path: string, signedIn: boolean, restored: boolean): string | null {
  const pathname = pathnameOf(path);
  if (pathname === "/app/@me") return "/canais/@me";
  if (!signedIn && (PROTECTED_PATHS as readonly string[]).includes(pathname)) return "/login";
  if (restored && pathname === "/") return DEFAULT_DESTINATION;
  return null;
}

/**
 * Where a successful sign-in leads: the "next" parameter when it names a path of this app, else the home screen.
 * Anything else (another origin, "//host", "/\host") would make the history push throw or leave the app.
 */
export function destinationAfterSignIn(search: string): string {
  const next = new URLSearchParams(search).get(NEXT_PARAM);
  if (!next || !next.startsWith("/") || next.startsWith("//") || next.startsWith("/\\")) return DEFAULT_DESTINATION;
  return next;
}
