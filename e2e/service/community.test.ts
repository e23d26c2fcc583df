import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { describe, expect, test } from "../support/fixtures";
import { startReferenceService, newUserDetails } from "../support/server";
import { serverBinary } from "../support/paths";
import { call, register } from "./api";

const run = promisify(execFile);

/** The cursor the interface builds from a message it holds. */
function cursorOf(message: { created_at: string; id: string }): string {
  return Buffer.from(JSON.stringify({ created_at: message.created_at, id: message.id })).toString("base64");
}

describe("guilds, invites and channel messages over HTTP", () => {
  test("a guild is created, joined by invite, and its channel pages back through 25 messages", async ({ service }) => {
    const owner = await register(service.url, newUserDetails("dona"));
    const guest = await register(service.url, newUserDetails("convidado"));

    const guild = await call(service.url, "POST", "/api/v1/guilds", { token: owner.access, body: { name: "Estúdio" } });
    expect(guild.status).toBe(201);
    const guildId = guild.body.data.id;
    const invite = await call(service.url, "GET", `/api/v1/guilds/${guildId}/invite`, { token: owner.access });
    expect(invite.body.data.invite_code).toMatch(/^[A-HJKMNP-Z2-9]{8}$/);

    // A non-member does not learn the guild exists; after joining it sees "geral".
    expect((await call(service.url, "GET", `/api/v1/guilds/${guildId}/channels`, { token: guest.access })).status).toBe(404);
    const joined = await call(service.url, "POST", "/api/v1/guilds/join", {
      token: guest.access,
      body: { invite_code: invite.body.data.invite_code },
    });
    expect(joined.status).toBe(200);
    expect(joined.body.data).toMatchObject({ id: guildId, name: "Estúdio" });
    const channels = await call(service.url, "GET", `/api/v1/guilds/${guildId}/channels`, { token: guest.access });
    const geral = channels.body.data.find((c: any) => c.slug === "geral" && c.type === "text");
    expect(geral).toBeDefined();

    for (let i = 1; i <= 25; i++) {
      const sent = await call(service.url, "POST", `/api/v1/channels/${geral.id}/messages`, {
        token: i % 2 ? owner.access : guest.access,
        body: { body: `mensagem ${i}` },
      });
      expect(sent.status).toBe(201);
    }
    const page = async (query: string) => {
      const reply = await call(service.url, "GET", `/api/v1/channels/${geral.id}/messages?${query}`, { token: guest.access });
      expect(reply.status).toBe(200);
      return reply.body;
    };
    const bodies = (p: any) => p.data.map((m: any) => Number(m.body.split(" ")[1]));
    const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

    const newest = await page(new URLSearchParams({ limit: "10", latest: "true" }).toString());
    expect(bodies(newest)).toEqual(range(16, 25));
    expect(newest.meta.prev_cursor).not.toBeNull();
    expect(newest.data[0].author).toMatchObject({ username: expect.any(String), display_name: expect.any(String) });
    const older = await page(new URLSearchParams({ before: cursorOf(newest.data[0]), limit: "10" }).toString());
    expect(bodies(older)).toEqual(range(6, 15));
    expect(older.meta.prev_cursor).not.toBeNull();
    const oldest = await page(new URLSearchParams({ before: cursorOf(older.data[0]), limit: "10" }).toString());
    expect(bodies(oldest)).toEqual(range(1, 5));
    expect(oldest.meta.prev_cursor).toBeNull();
    const newer = await page(new URLSearchParams({ cursor: cursorOf(newest.data[7]), limit: "50" }).toString());
    expect(bodies(newer)).toEqual([24, 25]);
    expect(newer.meta.next_cursor).toBeNull();

    const broken = await call(service.url, "GET", `/api/v1/channels/${geral.id}/messages?cursor=%%%`, { token: guest.access });
    expect(broken.status).toBe(422);
  });

  test("bodies over 1 MiB are refused with 413 and the service carries on", async ({ service }) => {
    const user = await register(service.url, newUserDetails("grande"));
    const huge = await call(service.url, "POST", "/api/v1/guilds", {
      token: user.access,
      rawBody: JSON.stringify({ name: "x".repeat(1024 * 1024 + 10) }),
    });
    expect(huge.status).toBe(413);
    expect(huge.body.error.code).toBe("payload_too_large");
    const malformed = await call(service.url, "POST", "/api/v1/guilds", { token: user.access, rawBody: "{nope" });
    expect(malformed.status).toBe(400);
    expect((await call(service.url, "GET", "/api/v1/guilds", { token: user.access })).status).toBe(200);
  });
});

describe("the service's files and restarts", () => {
  test("accounts, guilds and messages survive a restart; secrets are owner-only and never printed", async () => {
    const folder = await mkdtemp(join(tmpdir(), "solva-restart-"));
    const dbPath = join(folder, "solva.db");
    try {
      const details = newUserDetails("persistente");
      const before = await startReferenceService({ args: ["--db", dbPath] });
      let user: Awaited<ReturnType<typeof register>>;
      let channelId: string;
      try {
        user = await register(before.url, details);
        const guild = await call(before.url, "POST", "/api/v1/guilds", { token: user.access, body: { name: "Casa" } });
        const channels = await call(before.url, "GET", `/api/v1/guilds/${guild.body.data.id}/channels`, { token: user.access });
        channelId = channels.body.data[0].id;
        const sent = await call(before.url, "POST", `/api/v1/channels/${channelId}/messages`, {
          token: user.access,
          body: { body: "fica" },
        });
        expect(sent.status).toBe(201);
      } finally {
        await before.stop();
      }

      const secretsFile = `${dbPath}.secrets.json`;
      expect((await stat(secretsFile)).mode & 0o777).toBe(0o600);

      const after = await startReferenceService({ args: ["--db", dbPath] });
      try {
        const login = await call(after.url, "POST", "/api/v1/auth/login", {
          body: { email: details.email, password: details.password },
        });
        expect(login.status).toBe(200);
        const guilds = await call(after.url, "GET", "/api/v1/guilds", { token: user.access });
        expect(guilds.status).toBe(200);
        expect(guilds.body.data.map((g: any) => g.name)).toEqual(["Casa"]);
        const messages = await call(after.url, "GET", `/api/v1/channels/${channelId}/messages`, { token: user.access });
        expect(messages.body.data.map((m: any) => m.body)).toEqual(["fica"]);
        const refreshed = await call(after.url, "POST", "/api/v1/auth/refresh", { body: { refresh_token: user.refresh } });
        expect(refreshed.status).toBe(200);
      } finally {
        await after.stop();
      }

      const printed = (await run(serverBinary, ["print-config", "--db", dbPath])).stdout;
      const stored = JSON.parse(await readFile(secretsFile, "utf8"));
      expect(printed).toContain(`realtime_public_key=${stored.realtime_public_key}`);
      expect(printed).toContain("livekit_url=ws://localhost:7880");
      for (const secret of [stored.token_secret, stored.livekit_api_secret]) expect(printed).not.toContain(secret);
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
  });
});
