import { describe, expect, test } from "../support/fixtures";
import { newUserDetails } from "../support/server";
import { call, register } from "./api";

// Accounts and sessions through real HTTP against the built service and its SQLite database.
describe("accounts and sessions", () => {
  test("sign-up, sign-in, refresh rotation, reuse detection and sign-out", async ({ service }) => {
    const user = newUserDetails("ana");
    const signedUp = await register(service.url, user);

    const login = await call(service.url, "POST", "/api/v1/auth/login", {
      body: { email: user.email, password: user.password },
    });
    expect(login.status).toBe(200);
    expect(login.body.data).toMatchObject({
      access_token: expect.any(String),
      refresh_token: expect.any(String),
      user: { id: signedUp.id, username: user.username, display_name: user.displayName },
    });

    const rotated = await call(service.url, "POST", "/api/v1/auth/refresh", {
      body: { refresh_token: login.body.data.refresh_token },
    });
    expect(rotated.status).toBe(200);
    expect(rotated.body.data.refresh_token).not.toBe(login.body.data.refresh_token);

    const reused = await call(service.url, "POST", "/api/v1/auth/refresh", {
      body: { refresh_token: login.body.data.refresh_token },
    });
    expect(reused.status).toBe(401);
    expect(reused.body.error.code).toBe("refresh_token_reused");
    const afterReuse = await call(service.url, "POST", "/api/v1/auth/refresh", {
      body: { refresh_token: rotated.body.data.refresh_token },
    });
    expect(afterReuse.status).toBe(401);

    // The sign-up session is a separate family and still works until it signs out.
    expect((await call(service.url, "POST", "/api/v1/auth/heartbeat", { token: signedUp.access })).status).toBe(204);
    expect((await call(service.url, "POST", "/api/v1/auth/logout", { body: { refresh_token: signedUp.refresh } })).status).toBe(204);
    expect((await call(service.url, "POST", "/api/v1/auth/heartbeat", { token: signedUp.access })).status).toBe(401);
  });

  test("sign-up refusals carry the exact texts the sign-up screen maps", async ({ service }) => {
    const existing = newUserDetails("bia");
    await register(service.url, existing);
    const fresh = newUserDetails("caio");
    const cases = [
      { body: { ...fresh, email: existing.email.toUpperCase() }, message: "Email already registered" },
      { body: { ...fresh, username: existing.username.toUpperCase() }, message: "Username already taken" },
      { body: { ...fresh, password: "1234567" }, details: { password: ["Password must be at least 8 characters"] } },
    ];
    for (const c of cases) {
      const reply = await call(service.url, "POST", "/api/v1/auth/register", {
        body: { email: c.body.email, username: c.body.username, display_name: c.body.username, password: c.body.password },
      });
      expect(reply.status).toBe(422);
      if (c.message) expect(reply.body.error.message).toBe(c.message);
      if (c.details) expect(reply.body.error.details).toMatchObject(c.details);
    }
    const wrong = await call(service.url, "POST", "/api/v1/auth/login", {
      body: { email: existing.email, password: "not the password" },
    });
    expect(wrong.status).toBe(401);
  });

  test("the desktop app origin may call the API across origins", async ({ service }) => {
    const preflight = await fetch(`${service.url}/api/v1/auth/login`, {
      method: "OPTIONS",
      headers: {
        Origin: "https://solva.localhost",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "content-type,ngrok-skip-browser-warning,authorization",
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("https://solva.localhost");
    const allowed = preflight.headers.get("access-control-allow-headers")!.toLowerCase();
    for (const header of ["authorization", "content-type", "ngrok-skip-browser-warning"]) expect(allowed).toContain(header);

    const stranger = await fetch(`${service.url}/api/v1/auth/login`, {
      method: "OPTIONS",
      headers: { Origin: "https://evil.example", "Access-Control-Request-Method": "POST" },
    });
    expect(stranger.headers.get("access-control-allow-origin")).toBeNull();
  });
});
