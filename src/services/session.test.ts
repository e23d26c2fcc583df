import { beforeEach, describe, expect, test, vi } from "vitest";
import { deferred, installFakeBridge, installFakeFetch, json, sessionBody } from "@/test/fakes";

type Session = typeof import("./session");
let session: Session;
const KEY = "kerno.refresh_token";

beforeEach(async () => {
  vi.resetModules();
  session = await import("./session");
});

function vault(initial: string | null = null) {
  let stored = initial;
  const bridge = installFakeBridge({
    get_refresh_token: () => stored,
    save_refresh_token: ({ token }) => {
      stored = token as string;
      return null;
    },
    delete_refresh_token: () => {
      stored = null;
      return null;
    },
  });
  return { ...bridge, stored: () => stored };
}

describe("sign-in and sign-up", () => {
  test("sign-in posts the typed values without a bearer and stores the session everywhere", async () => {
    const bridge = vault();
    const fake = installFakeFetch(() => json(200, sessionBody("acc", "ref")));
    const payload = await session.signIn(" ana@example.com ", "p w");

    const [request] = fake.requests;
    expect(request.url).toBe("/api/v1/auth/login");
    expect(request.method).toBe("POST");
    expect(JSON.parse(request.body!)).toEqual({ email: " ana@example.com ", password: "p w" });
    expect(request.headers.get("content-type")).toBe("application/json");
    expect(request.headers.get("ngrok-skip-browser-warning")).toBe("true");
    expect(request.headers.get("authorization")).toBeNull();
    expect(payload.access_token).toBe("acc");
    expect(session.getAccessToken()).toBe("acc");
    expect(session.getSessionUser()).toMatchObject({ id: "u1", username: "ana" });
    expect(window.sessionStorage.getItem(KEY)).toBe("ref");
    expect(bridge.stored()).toBe("ref");
  });

  test("sign-up sends the record unchanged to the register path", async () => {
    const fake = installFakeFetch(() => json(201, sessionBody("acc")));
    const record = { email: "a@b.co", username: "ana", display_name: "ana", password: "12345678" };
    await session.signUp(record);
    expect(fake.requests[0].url).toBe("/api/v1/auth/register");
    expect(JSON.parse(fake.requests[0].body!)).toEqual(record);
  });

  test.each([
    [
      "error envelope",
      json(422, { error: { code: "validation", message: "Username already taken", details: { username: ["taken"] } } }),
      { name: "AuthError", status: 422, code: "validation", apiMessage: "Username already taken", details: { username: ["taken"] }, message: "Username already taken" },
    ],
    ["error without envelope", json(401, {}), { status: 401, code: undefined, apiMessage: undefined, message: "Authentication failed" }],
    ["success without access token", json(200, { data: { access_token: "", refresh_token: "r" } }), { status: 200, apiMessage: undefined, message: "Authentication failed" }],
  ])("%s raises AuthError and stores nothing", async (_case, response, expected) => {
    installFakeFetch(() => response);
    const failure = await session.signIn("a@b.co", "x").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(session.AuthError);
    expect(failure).toMatchObject(expected);
    expect(session.getAccessToken()).toBeNull();
    expect(window.sessionStorage.getItem(KEY)).toBeNull();
  });

  test("a body that is not JSON raises the parse error itself", async () => {
    installFakeFetch(() => new Response("<html>bad gateway</html>", { status: 502 }));
    const failure = await session.signIn("a@b.co", "x").catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(SyntaxError);
  });
});

describe("refreshSession", () => {
  test("at boot, a 401 clears session storage and asks the vault to delete", async () => {
    window.sessionStorage.setItem(KEY, "stale");
    const bridge = vault(null);
    installFakeFetch(() => json(401, { error: { code: "invalid_token", message: "nope" } }));
    expect(await session.refreshSession()).toBe(false);
    expect(window.sessionStorage.getItem(KEY)).toBeNull();
    expect(bridge.names()).toContain("delete_refresh_token");
  });

  test.each([
    ["status 500", () => json(500, { error: { code: "internal", message: "boom" } })],
    ["network failure", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["non-JSON answer", () => new Response("oops", { status: 502 })],
  ])("at boot, %s keeps the stored token and answers false", async (_case, answer) => {
    window.sessionStorage.setItem(KEY, "keep-me");
    const bridge = vault("keep-me");
    installFakeFetch(answer);
    expect(await session.refreshSession()).toBe(false);
    expect(window.sessionStorage.getItem(KEY)).toBe("keep-me");
    expect(bridge.names()).not.toContain("delete_refresh_token");
  });

  test("a failure while an access token is held reports success and keeps everything", async () => {
    installFakeFetch(() => json(200, sessionBody("acc", "ref")));
    await session.signIn("a@b.co", "x");
    installFakeFetch(() => json(401, {}));
    expect(await session.refreshSession()).toBe(true);
    expect(session.getAccessToken()).toBe("acc");
    expect(window.sessionStorage.getItem(KEY)).toBe("ref");
  });

  test("without any stored token nothing is sent", async () => {
    const fake = installFakeFetch(() => json(200, sessionBody("acc")));
    expect(await session.refreshSession()).toBe(false);
    expect(fake.requests).toHaveLength(0);
  });

  test("concurrent callers share one request", async () => {
    window.sessionStorage.setItem(KEY, "ref");
    const answer = deferred<Response>();
    const fake = installFakeFetch(() => answer.promise);
    const results = [session.refreshSession(), session.refreshSession()];
    await vi.waitFor(() => expect(fake.requests).toHaveLength(1));
    answer.resolve(json(200, sessionBody("new", "ref2")));
    expect(await Promise.all(results)).toEqual([true, true]);
    expect(JSON.parse(fake.requests[0].body!)).toEqual({ refresh_token: "ref" });
    expect(fake.requests[0].headers.get("authorization")).toBeNull();
    expect(window.sessionStorage.getItem(KEY)).toBe("ref2");
    // Settled flights are forgotten: the next call sends again.
    await session.refreshSession();
    expect(fake.requests).toHaveLength(2);
  });
});

describe("stored refresh token inside the desktop host", () => {
  test.each<[string, () => unknown, string]>([
    ["vault token wins", () => "from-vault", "from-vault"],
    ["empty vault falls back to session storage", () => null, "from-page"],
    ["empty string counts as none", () => "", "from-page"],
    [
      "failing vault falls back",
      () => {
        throw "credential store locked";
      },
      "from-page",
    ],
  ])("%s", async (_case, answer, expected) => {
    window.sessionStorage.setItem(KEY, "from-page");
    installFakeBridge({ get_refresh_token: answer, save_refresh_token: () => null });
    const fake = installFakeFetch(() => json(200, sessionBody("acc")));
    await session.refreshSession();
    expect(JSON.parse(fake.requests[0].body!)).toEqual({ refresh_token: expected });
  });

  test("a vault that does not answer within 2000 ms falls back to session storage", async () => {
    vi.useFakeTimers();
    window.sessionStorage.setItem(KEY, "from-page");
    installFakeBridge({ get_refresh_token: () => new Promise(() => {}), save_refresh_token: () => null });
    const fake = installFakeFetch(() => json(200, sessionBody("acc")));
    const result = session.refreshSession();
    await vi.advanceTimersByTimeAsync(1999);
    expect(fake.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(true);
    expect(JSON.parse(fake.requests[0].body!)).toEqual({ refresh_token: "from-page" });
  });

  test("vault and storage write failures do not fail the sign-in", async () => {
    installFakeBridge({
      save_refresh_token: () => {
        throw "denied";
      },
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    installFakeFetch(() => json(200, sessionBody("acc")));
    await expect(session.signIn("a@b.co", "x")).resolves.toMatchObject({ access_token: "acc" });
    expect(session.getAccessToken()).toBe("acc");
  });
});

describe("signOut", () => {
  test("with no stored token sends nothing and still clears memory", async () => {
    installFakeFetch(() => json(200, sessionBody("acc")));
    await session.signIn("a@b.co", "x");
    window.sessionStorage.clear();
    const fake = installFakeFetch(() => json(200, {}));
    await session.signOut();
    expect(fake.requests).toHaveLength(0);
    expect(session.getAccessToken()).toBeNull();
    expect(session.getSessionUser()).toBeNull();
  });

  test("tells the service, runs the sign-out hooks first and clears even when the request fails", async () => {
    const bridge = vault();
    installFakeFetch(() => json(200, sessionBody("acc", "ref")));
    await session.signIn("a@b.co", "x");
    const order: string[] = [];
    session.onSignOut(() => order.push("stop ringing"));
    const fake = installFakeFetch((request) => {
      order.push(request.url);
      return Promise.reject(new TypeError("offline"));
    });
    await session.signOut();

    expect(order).toEqual(["stop ringing", "/api/v1/auth/logout"]);
    const [request] = fake.requests;
    expect(JSON.parse(request.body!)).toEqual({ refresh_token: "ref" });
    expect([...request.headers.keys()]).toEqual(["content-type"]);
    expect(session.getAccessToken()).toBeNull();
    expect(window.sessionStorage.getItem(KEY)).toBeNull();
    expect(bridge.stored()).toBeNull();
  });
});

describe("session snapshot", () => {
  test("updateSessionUser merges into the user and notifies subscribers; without a user it does nothing", async () => {
    session.updateSessionUser({ display_name: "ghost" });
    expect(session.getSessionUser()).toBeNull();

    installFakeFetch(() => json(200, sessionBody("acc")));
    await session.signIn("a@b.co", "x");
    const seen: unknown[] = [];
    const stop = session.subscribeSession(() => seen.push(session.getSessionSnapshot().user?.display_name));
    session.updateSessionUser({ display_name: "Ana Maria" });
    stop();
    session.updateSessionUser({ display_name: "ignored by the stopped listener" });
    expect(seen).toEqual(["Ana Maria"]);
    expect(session.getSessionUser()).toMatchObject({ id: "u1", username: "ana" });
  });
});

describe("heartbeat", () => {
  test("beats at once and every 15 s while a token is held, and stops when told", async () => {
    vi.useFakeTimers();
    installFakeFetch(() => json(200, sessionBody("acc")));
    await session.signIn("a@b.co", "x");
    const fake = installFakeFetch(() => json(204, null));
    const stop = session.startHeartbeat();
    expect(fake.to("/api/v1/auth/heartbeat")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(15000 * 2);
    expect(fake.to("/api/v1/auth/heartbeat")).toHaveLength(3);
    expect(fake.requests[0]).toMatchObject({ method: "POST", body: null });
    expect(fake.requests[0].headers.get("authorization")).toBe("Bearer acc");
    stop();
    await vi.advanceTimersByTimeAsync(60000);
    expect(fake.to("/api/v1/auth/heartbeat")).toHaveLength(3);
  });

  test("sends nothing while no access token is held", async () => {
    vi.useFakeTimers();
    const fake = installFakeFetch(() => json(204, null));
    const stop = session.startHeartbeat();
    await vi.advanceTimersByTimeAsync(45000);
    stop();
    expect(fake.requests).toHaveLength(0);
  });
});
