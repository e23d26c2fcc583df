import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { DataPacket_Kind, RoomServiceClient } from "livekit-server-sdk";
import { openBrowser, type BrowserSession } from "./support/browser";
import { mintToken, startMediaPageServer, startMediaServer, type MediaPageServer, type MediaServer } from "./support/mediaServer";

// Two unmodified livekit-client rooms in real Chromium (fake microphone) against the real media server.

let server: MediaServer;
let pages: MediaPageServer;
const browsers: BrowserSession[] = [];

async function openParticipant(): Promise<Page> {
  const browser = await openBrowser();
  browsers.push(browser);
  await browser.page.goto(pages.url);
  return browser.page;
}

function call<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(({ name, args }) => (window as any).harness[name](...args), { name, args }) as Promise<T>;
}

/** Waits (bounded) until `probe` run in the page returns a truthy value, and returns that value. */
async function until<T>(page: Page, probe: string, timeout = 30_000): Promise<T> {
  const handle = await page.waitForFunction(probe, undefined, { timeout, polling: 100 });
  return (await handle.jsonValue()) as T;
}

beforeAll(async () => {
  server = await startMediaServer();
  pages = await startMediaPageServer();
});

afterAll(async () => {
  for (const browser of browsers) await browser.close().catch(() => {});
  await pages?.stop();
  await server?.stop();
});

// Browsers start slowly on a busy two-core machine, so these tests get more than the default time.
const slow = { timeout: 120_000 };

describe("a room with two browser participants", slow, () => {
  let alice: Page;
  let bob: Page;

  test("both join the room from the token and see each other", async () => {
    alice = await openParticipant();
    bob = await openParticipant();
    const a = await call<{ identity: string; room: string; remotes: string[] }>(
      alice, "connect", server.url, await mintToken(server, "alice", "v:lobby"));
    expect(a).toMatchObject({ identity: "alice", room: "v:lobby", remotes: [] });
    const b = await call<{ remotes: string[] }>(bob, "connect", server.url, await mintToken(server, "bob", "v:lobby"));
    expect(b.remotes).toEqual(["alice"]);
    await until(alice, `harness.events().some(e => e.type === "participantConnected" && e.identity === "bob")`);
  });

  test("a microphone and a canvas screen share reach the other side, the screen at its full size", async () => {
    expect(await call(alice, "enableMicrophone")).toBe("ok");
    const screen = await call<{ simulcasted: boolean }>(alice, "publishCanvasScreen", 1920, 1080);
    expect(screen.simulcasted).toBe(true);
    await until(bob, `harness.events().some(e => e.type === "trackSubscribed" && e.identity === "alice" && e.source === "microphone")`);
    await until(bob, `(() => { const v = harness.video("alice", "screen_share"); return v && v.width === 1920 && v.frames > 10; })()`, 45_000);
    const video = await call<{ width: number; height: number }>(bob, "video", "alice", "screen_share");
    expect(video).toMatchObject({ width: 1920, height: 1080 });
  });

  test("the fake microphone makes alice an active speaker for bob and for herself", async () => {
    for (const page of [bob, alice]) {
      await until(page, `harness.speakers().some(list => list.includes("alice"))`);
    }
  });

  test("muting the microphone reaches the other side", async () => {
    await call(alice, "setMicrophoneMuted", true);
    await until(bob, `harness.events().some(e => e.type === "trackMuted" && e.identity === "alice" && e.source === "microphone")`);
    await call(alice, "setMicrophoneMuted", false);
    await until(bob, `harness.events().some(e => e.type === "trackUnmuted" && e.identity === "alice" && e.source === "microphone")`);
  });

  test.each([
    { from: "alice", to: "bob", reliable: true },
    { from: "alice", to: "bob", reliable: false },
    { from: "bob", to: "alice", reliable: true },
    { from: "bob", to: "alice", reliable: false },
  ])("data from $from reaches $to (reliable: $reliable) stamped with the sender", async ({ from, to, reliable }) => {
    const pagesByName: Record<string, Page> = { alice, bob };
    const text = `${from}-${reliable ? "reliable" : "lossy"}-${Date.now()}`;
    // Lossy packets may be dropped by design, so they are sent until one arrives.
    const sender = setInterval(() => void call(pagesByName[from], "publishData", text, reliable, []).catch(() => {}), 200);
    try {
      await until(pagesByName[to], `harness.data().some(d => d.text === ${JSON.stringify(text)} && d.from === "${from}")`);
    } finally {
      clearInterval(sender);
    }
  });

  test("data addressed to one identity reaches only that participant, and the room service reaches the room", async () => {
    const carol = await openParticipant();
    await call(carol, "connect", server.url, await mintToken(server, "carol", "v:lobby"));
    await call(alice, "publishData", "only-for-carol", true, ["carol"]);
    await call(alice, "publishData", "for-everyone", true, []);
    await until(carol, `harness.data().some(d => d.text === "for-everyone")`);
    await until(bob, `harness.data().some(d => d.text === "for-everyone")`);
    expect(await call<{ text: string }[]>(carol, "data")).toEqual(
      expect.arrayContaining([expect.objectContaining({ text: "only-for-carol", from: "alice" })]),
    );
    expect((await call<{ text: string }[]>(bob, "data")).map((d) => d.text)).not.toContain("only-for-carol");

    // The same call a reference service makes against a real LiveKit server.
    const rooms = new RoomServiceClient(server.httpUrl, server.apiKey, server.apiSecret);
    await rooms.sendData("v:lobby", new TextEncoder().encode(`{"type":"dm_call"}`), DataPacket_Kind.RELIABLE, {
      destinationIdentities: ["bob"],
    });
    await until(bob, `harness.data().some(d => d.text === '{"type":"dm_call"}' && d.from === null)`);
    await call(carol, "disconnect");
  });

  test("a screen share that stops is unpublished at the other side", async () => {
    await call(alice, "stopScreen");
    await until(bob, `harness.events().some(e => e.type === "trackUnpublished" && e.identity === "alice" && e.source === "screen_share")`);
    await until(bob, `harness.events().some(e => e.type === "trackUnsubscribed" && e.identity === "alice" && e.kind === "video")`);
    const remotes = await call<{ identity: string; tracks: { source: string }[] }[]>(bob, "remotes");
    expect(remotes.find((r) => r.identity === "alice")?.tracks.map((t) => t.source)).toEqual(["microphone"]);
  });

  test("a participant that leaves disappears for the others, who stay connected", async () => {
    await call(bob, "disconnect");
    await until(alice, `harness.events().some(e => e.type === "participantDisconnected" && e.identity === "bob")`);
    expect(await call(alice, "remotes")).toEqual([]);
    expect((await call<{ type: string }[]>(alice, "events")).map((e) => e.type)).not.toContain("disconnected");
  });
});

describe("a watch token", slow, () => {
  test("joins and receives, but the library refuses to publish with it", async () => {
    const host = await openParticipant();
    const viewer = await openParticipant();
    await call(host, "connect", server.url, await mintToken(server, "host", "s:show"));
    await call(host, "publishCanvasScreen", 1280, 720);
    await call(viewer, "connect", server.url, await mintToken(server, "viewer", "s:show", { canPublish: false }));
    await until(viewer, `(() => { const v = harness.video("host", "screen_share"); return v && v.width === 1280 && v.frames > 5; })()`, 45_000);
    expect(await call(viewer, "enableMicrophone")).toMatch(/insufficient permissions/);
    expect(await call(host, "remotes")).toEqual([{ identity: "viewer", tracks: [] }]);
  });

  test("a viewer joined without auto-subscribe receives the screen once it subscribes", async () => {
    const viewer = await openParticipant();
    await call(viewer, "connect", server.url, await mintToken(server, "picky", "s:show", { canPublish: false }), {
      autoSubscribe: false,
    });
    const remotes = await call<{ identity: string; tracks: { subscribed: boolean }[] }[]>(viewer, "remotes");
    expect(remotes.find((r) => r.identity === "host")?.tracks).toEqual([expect.objectContaining({ subscribed: false })]);
    expect(await call(viewer, "subscribe", "host", "screen_share")).toBe(true);
    await until(viewer, `(() => { const v = harness.video("host", "screen_share"); return v && v.width === 1280 && v.frames > 5; })()`, 45_000);
  });
});
