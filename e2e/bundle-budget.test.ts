import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { describe, expect, test } from "vitest";
import { distDir } from "./support/paths";

/** What the first paint of the sign-in screen may cost: its scripts and style sheets together, gzip-compressed. */
const BUDGET_BYTES = 200 * 1024;

/** The files index.html loads before anything else: the entry script, its preloaded imports and the style sheets. */
function initialAssets(html: string): string[] {
  const found = new Set<string>();
  for (const tag of html.match(/<(script|link)\b[^>]*>/g) ?? []) {
    const isEntry = tag.startsWith("<script") && /type="module"/.test(tag);
    const isPreload = /rel="modulepreload"/.test(tag);
    const isStyle = /rel="stylesheet"/.test(tag);
    const address = tag.match(/(?:src|href)="([^"]+)"/)?.[1];
    if (address && (isEntry || isPreload || isStyle)) found.add(address);
  }
  return [...found];
}

describe("bundle budget", () => {
  test("the sign-in screen's initial script and style sheet stay under 200 KB gzip", async () => {
    const html = await readFile(join(distDir, "index.html"), "utf8");
    const assets = initialAssets(html);
    expect(assets.some((asset) => asset.endsWith(".js"))).toBe(true);
    expect(assets.some((asset) => asset.endsWith(".css"))).toBe(true);

    const sizes = await Promise.all(
      assets.map(async (asset) => ({ asset, gzip: gzipSync(await readFile(join(distDir, asset.replace(/^\//, "")))).length })),
    );
    const total = sizes.reduce((sum, { gzip }) => sum + gzip, 0);
    console.info(`initial assets: ${sizes.map(({ asset, gzip }) => `${asset} ${(gzip / 1024).toFixed(1)} KB`).join(", ")}; total ${(total / 1024).toFixed(1)} KB gzip`);
    expect(total).toBeLessThan(BUDGET_BYTES);
  });

  test("media and realtime libraries are not part of the first load", async () => {
    const html = await readFile(join(distDir, "index.html"), "utf8");
    const initial = await Promise.all(
      initialAssets(html)
        .filter((asset) => asset.endsWith(".js"))
        .map((asset) => readFile(join(distDir, asset.replace(/^\//, "")), "utf8")),
    );
    const code = initial.join("\n");
    // Marker strings that only these libraries carry.
    expect(code).not.toMatch(/livekit/i);
    expect(code).not.toMatch(/phx_join/);
  });
});
