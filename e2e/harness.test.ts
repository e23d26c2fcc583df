import { describe, expect, test } from "./support/fixtures";

// Proves the whole chain the other end-to-end tests stand on: the built service starts on a free port with a
// fresh database, serves the built interface same-origin, and a real Chromium renders it.
describe("end-to-end harness", () => {
  test("Chromium loads the interface served by the reference service", async ({ service, page }) => {
    const response = await page.goto(`${service.url}/`);
    expect(response?.status()).toBe(200);
    await expect.poll(() => page.locator("#root").count()).toBe(1);
  });

  test("unknown pages fall back to the interface, unknown API routes answer the error envelope", async ({
    service,
    page,
  }) => {
    await page.goto(`${service.url}/convite/ABCD2345`);
    await expect.poll(() => page.locator("#root").count()).toBe(1);

    const api = await fetch(`${service.url}/api/v1/no-such-route`);
    expect(api.status).toBe(404);
    expect(await api.json()).toMatchObject({ error: { code: "not_found", message: expect.any(String) } });
  });
});
