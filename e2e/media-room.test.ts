import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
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

describe("a room with two browser participants", () => {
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
});
