import { beforeEach, describe, expect, test, vi } from "vitest";
import { deferred, installFakeFetch, json, sessionBody, type SeenRequest } from "@/test/fakes";

type Api = typeof import("./api");
type Session = typeof import("./session");
let api: Api;
let session: Session;

beforeEach(async () => {
  vi.resetModules();
  api = await import("./api");
  session = await import("./session");
});

async function signInAs(accessToken: string) {
  const fake = installFakeFetch(() => json(200, sessionBody(accessToken)));
  await session.signIn("ana@example.com", "secret");
  return fake;
}

describe("apiUrl", () => {
  test.each([
    ["base with a trailing slash", "/api/v1/guilds", "https://api.example.com/", "https://api.example.com/api/v1/guilds"],
    ["base without a trailing slash", "/api/v1/guilds", "https://api.example.com", "https://api.example.com/api/v1/guilds"],
    ["absolute https path", "https://other.example.com/x", "https://api.example.com", "https://other.example.com/x"],
    ["absolute http path", "http://127.0.0.1:8787/api/v1/x", "https://api.example.com", "http://127.0.0.1:8787/api/v1/x"],
    ["empty base", "/api/v1/guilds", "", "/api/v1/guilds"],
  ])("%s", (_case, path, base, expected) => {
    expect(api.apiUrl(path, base)).toBe(expected);
  });

  test("uses the configured base by default", () => {
    window.__SOLVA_DEV_SETTINGS__ = { apiBaseUrl: "http://127.0.0.1:9999/" };
    expect(api.apiUrl("/api/v1/guilds")).toBe("http://127.0.0.1:9999/api/v1/guilds");
  });
});

describe("apiFetch headers", () => {
  test.each<[string, RequestInit, Record<string, string | null>]>([
    ["GET without body", {}, { "content-type": null, "ngrok-skip-browser-warning": "true" }],
    ["POST with body", { method: "POST", body: "{}" }, { "content-type": "application/json" }],
    [
      "POST with its own content type",
      { method: "POST", body: "a=1", headers: { "Content-Type": "application/x-www-form-urlencoded" } },
      { "content-type": "application/x-www-form-urlencoded" },
    ],
    ["caller headers kept", { headers: { "X-Trace": "7" } }, { "x-trace": "7" }],
  ])("%s", async (_case, init, expected) => {
    const fake = installFakeFetch(() => json(200, { data: null }));
    await api.apiFetch("/api/v1/guilds", init);
    for (const [name, value] of Object.entries(expected)) expect(fake.requests[0].headers.get(name)).toBe(value);
    expect(fake.requests[0].headers.get("authorization")).toBeNull();
  });

  test("a held access token is sent as bearer", async () => {
    const fake = await signInAs("tok-1");
    await api.apiFetch("/api/v1/guilds");
    expect(fake.to("/api/v1/guilds")[0].headers.get("authorization")).toBe("Bearer tok-1");
  });

  test("answers error statuses as responses and lets transport failures through", async () => {
    installFakeFetch(() => json(500, { error: { code: "x", message: "y" } }));
    expect((await api.apiFetch("/api/v1/guilds")).status).toBe(500);
    installFakeFetch(() => Promise.reject(new TypeError("network down")));
    await expect(api.apiFetch("/api/v1/guilds")).rejects.toThrow("network down");
  });
});

describe("apiFetch renewal on 401", () => {
  test("three concurrent 401s share one refresh, then each retries once with the new token", async () => {
    await signInAs("old");
    const refreshAnswer = deferred<Response>();
    const fake = installFakeFetch((request: SeenRequest) => {
      if (request.url.endsWith("/api/v1/auth/refresh")) return refreshAnswer.promise;
      return request.headers.get("authorization") === "Bearer new" ? json(200, { data: request.url }) : json(401, {});
    });
    const pending = ["/api/v1/a", "/api/v1/b", "/api/v1/c"].map((path) => api.apiFetch(path, { method: "POST", body: "{}" }));
    await vi.waitFor(() => expect(fake.requests.filter((r) => !r.url.includes("auth"))).toHaveLength(3));
    refreshAnswer.resolve(json(200, sessionBody("new")));
    const responses = await Promise.all(pending);

    expect(responses.map((response) => response.status)).toEqual([200, 200, 200]);
    expect(fake.to("/api/v1/auth/refresh")).toHaveLength(1);
    for (const path of ["/api/v1/a", "/api/v1/b", "/api/v1/c"]) {
      const sent = fake.to(path);
      expect(sent.map((request) => request.headers.get("authorization"))).toEqual(["Bearer old", "Bearer new"]);
      expect(sent[1].body).toBe("{}");
    }
  });

  test("a second 401 after the retry is returned, with no second refresh", async () => {
    await signInAs("old");
    const fake = installFakeFetch((request) =>
      request.url.endsWith("/auth/refresh") ? json(200, sessionBody("new")) : json(401, { error: { code: "gone", message: "no" } }),
    );
    const response = await api.apiFetch("/api/v1/guilds");
    expect(response.status).toBe(401);
    expect(fake.to("/api/v1/guilds")).toHaveLength(2);
    expect(fake.to("/api/v1/auth/refresh")).toHaveLength(1);
  });

  test("when no session can be renewed the first 401 is returned without a retry", async () => {
    const fake = installFakeFetch(() => json(401, {}));
    expect((await api.apiFetch("/api/v1/guilds")).status).toBe(401);
    expect(fake.requests).toHaveLength(1);
  });

  test.each(["/api/v1/auth/login", "/api/v1/auth/register", "/api/v1/auth/refresh"])(
    "a 401 on %s is an answer, not a reason to refresh",
    async (path) => {
      window.sessionStorage.setItem("kerno.refresh_token", "stored");
      const fake = installFakeFetch(() => json(401, {}));
      expect((await api.apiFetch(path, { method: "POST", body: "{}" })).status).toBe(401);
      expect(fake.requests).toHaveLength(1);
    },
  );
});
