// The real host with the real interface against the real reference service: boot, a session kept in the
// Secret Service (gnome-keyring of the private desktop) across a restart of the host, and an update bar that
// stays hidden because this host has no update service.
import { afterEach, beforeEach } from "vitest";
import { describe, expect, test } from "../support/fixtures";
import { hostFolders, run, startHost, type HostFolders, type RunningHost } from "../support/host";
import { newUserDetails } from "../support/server";
import { register } from "../service/api";

let folders: HostFolders;
let hosts: RunningHost[] = [];

beforeEach(async () => {
  folders = await hostFolders();
  await run("secret-tool", ["clear", "service", "kerno.desktop", "account", "refresh_token"]);
});
afterEach(async () => {
  await Promise.all(hosts.map((host) => host.stop()));
  hosts = [];
  await folders.remove();
});

const lookup = async () => (await run("secret-tool", ["lookup", "service", "kerno.desktop", "account", "refresh_token"])).stdout;

describe("desktop host with the interface and the service", () => {
  test("boots to the sign-in screen when no session is stored", async ({ service }) => {
    const host = await startHost(folders, { SOLVA_API_BASE_URL: service.url });
    hosts.push(host);
    await host.page.waitForURL(/\/login$/, { timeout: 20_000 });
  });

  test("a stored session is restored after the host restarts, through the vault", async ({ service }) => {
    const signedIn = await register(service.url, newUserDetails("host"));
    const first = await startHost(folders, { SOLVA_API_BASE_URL: service.url });
    hosts.push(first);
    // What the interface does after signing up: the refresh token goes to the vault.
    const saved = await first.page.evaluate(
      (token) => (window as unknown as { __SOLVA_INVOKE__: (m: string, p: unknown) => Promise<unknown> }).__SOLVA_INVOKE__("save_refresh_token", { token }),
      signedIn.refresh,
    );
    expect(saved).toBeNull();
    expect(await lookup()).toBe(signedIn.refresh);
    expect(await first.stop()).toBe(143);

    const second = await startHost(folders, { SOLVA_API_BASE_URL: service.url });
    hosts.push(second);
    // The interface read the vault, renewed the session with the service and landed on the home screen.
    await second.page.waitForURL(/\/canais\/@me$/, { timeout: 20_000 });
    // Renewal rotates the refresh token; the vault holds the new one, and the host never printed it.
    await expect.poll(lookup, { timeout: 10_000 }).not.toBe(signedIn.refresh);
    expect(await lookup()).not.toBe("");
    expect(first.stderr() + second.stderr()).not.toContain(signedIn.refresh);
  });

  test("the update bar never shows: the interface's check is refused by the host", async ({ service }) => {
    const host = await startHost(folders, { SOLVA_API_BASE_URL: service.url });
    hosts.push(host);
    await host.page.waitForURL(/\/login$/, { timeout: 20_000 });
    // The check runs 2 s after start-up and first loads the update module, so its chunk shows when it ran.
    const updateModuleLoaded = () =>
      host.page.evaluate(() => performance.getEntriesByType("resource").some((entry) => /\/assets\/update-[^/]*\.js$/.test(entry.name)));
    await expect.poll(updateModuleLoaded, { timeout: 15_000 }).toBe(true);
    const refused = await host.page.evaluate(() =>
      (window as unknown as { __SOLVA_INVOKE__: (m: string) => Promise<unknown> }).__SOLVA_INVOKE__("updater.check").then(
        () => "answered",
        (error: unknown) => String(error),
      ),
    );
    expect(refused).toBe('unknown command "updater.check"');
    // The interface's own check was answered before this one; the bar must stay away for good.
    for (let look = 0; look < 5; look++) {
      expect(await host.page.getByTestId("desktop-update-bar").count()).toBe(0);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  });
});
