// The real host with the real interface against the real reference service: boot, a session kept in the
// Secret Service (gnome-keyring of the private desktop) across a restart of the host, a session kept for the run
// only when the desktop has no Secret Service, and an update bar that stays hidden because this host has no
// update service.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, test } from "../support/fixtures";
import { hostPerTest, invoke, vaultToken } from "../support/host";
import { startProcess, type RunningProcess } from "../support/process";
import { signInThroughScreen, signUpThroughScreen } from "../support/screens";
import { newUserDetails } from "../support/server";
import { call, register } from "../service/api";

const hosts = hostPerTest();
const { start } = hosts;

/** A session bus of its own with nothing on it and nothing it could start: a desktop without a Secret Service. */
async function emptySessionBus(folder: string): Promise<{ bus: RunningProcess; address: string }> {
  const config = join(folder, "empty-bus.conf");
  await writeFile(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=${folder}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const { process: bus, match } = await startProcess("dbus-daemon", ["--config-file", config, "--nofork", "--print-address=1"], { ready: /^(unix:\S+)$/ });
  return { bus, address: match[1] };
}

describe("desktop host with the interface and the service", () => {
  test("boots to the sign-in screen when no session is stored", async ({ service }) => {
    const host = await start({ SOLVA_API_BASE_URL: service.url });
    await host.page.waitForURL(/\/login$/, { timeout: 20_000 });
  });

  test("a stored session is restored after the host restarts, through the vault", async ({ service }) => {
    const signedIn = await register(service.url, newUserDetails("host"));
    const first = await start({ SOLVA_API_BASE_URL: service.url });
    // What the interface does after signing up: the refresh token goes to the vault.
    expect(await invoke(first.page, "save_refresh_token", { token: signedIn.refresh })).toEqual({ ok: true, value: null });
    expect(await vaultToken()).toBe(signedIn.refresh);
    expect(await first.stop()).toBe(143);

    const second = await start({ SOLVA_API_BASE_URL: service.url });
    // The interface read the vault, renewed the session with the service and landed on the home screen.
    await second.page.waitForURL(/\/canais\/@me$/, { timeout: 20_000 });
    // Renewal rotates the refresh token; the vault holds the new one, and the host never printed it.
    await expect.poll(vaultToken, { timeout: 10_000 }).not.toBe(signedIn.refresh);
    expect(await vaultToken()).not.toBe("");
    expect(first.stderr() + second.stderr()).not.toContain(signedIn.refresh);
  });

  test("signing up through the sign-up screen keeps the refresh token in the Secret Service, never on stderr", async ({ service }) => {
    const user = newUserDetails("hostsignup");
    const host = await start({ SOLVA_API_BASE_URL: service.url });
    const { page } = host;
    await page.waitForURL(/\/login$/, { timeout: 20_000 });
    await page.getByRole("link", { name: "Criar conta" }).click();
    await page.waitForURL(/\/cadastro$/);
    await signUpThroughScreen(page, user);
    await page.waitForURL(/\/canais\/@me$/, { timeout: 20_000 });

    await expect.poll(vaultToken, { timeout: 10_000 }).not.toBe("");
    const token = await vaultToken();
    // The same token the page holds for this session, and one the service honours.
    expect(await page.evaluate(() => sessionStorage.getItem("kerno.refresh_token"))).toBe(token);
    expect(host.stderr()).not.toContain(token);
    expect(await host.stop()).toBe(143);
    expect(host.stderr()).not.toContain(token);
    expect((await call(service.url, "POST", "/api/v1/auth/refresh", { body: { refresh_token: token } })).status).toBe(200);
  });

  test.for([
    ["no session bus at all", false],
    ["a session bus without a Secret Service", true],
  ] as const)("with %s, the token commands fail with a reason and the session lasts only for the run", async ([, withBus], { service }) => {
    const user = newUserDetails("novault");
    await register(service.url, user);
    const empty = withBus ? await emptySessionBus(hosts.folders.config.replace(/config$/, "")) : undefined;
    try {
      const env = { SOLVA_API_BASE_URL: service.url, DBUS_SESSION_BUS_ADDRESS: empty?.address ?? "unix:path=/nonexistent/solva-test-bus" };
      const first = await start(env);
      for (const [method, params] of [["get_refresh_token", {}], ["save_refresh_token", { token: "t" }], ["delete_refresh_token", {}]] as const) {
        const answer = await invoke(first.page, method, params);
        expect(answer.ok, method).toBe(false);
        expect(answer.value, method).toMatch(/^no credential store: /);
      }
      await first.page.waitForURL(/\/login$/, { timeout: 20_000 });
      await signInThroughScreen(first.page, user.email, user.password);
      await first.page.waitForURL(/\/canais\/@me$/, { timeout: 20_000 });
      // A reload restores the session from the page's own storage.
      await first.page.reload();
      await first.page.waitForURL(/\/canais\/@me$/, { timeout: 20_000 });
      const token = await first.page.evaluate(() => sessionStorage.getItem("kerno.refresh_token"));
      expect(token).toBeTruthy();
      expect(await first.stop()).toBe(143);
      expect(first.stderr()).not.toContain(token);

      // The next run has nothing to restore the session from.
      const second = await start(env);
      await second.page.waitForURL(/\/login$/, { timeout: 20_000 });
      // The desktop's own Secret Service never saw a token.
      expect(await vaultToken()).toBe("");
    } finally {
      await empty?.bus.stop();
    }
  });

  test("the update bar never shows: the interface's check is refused by the host", async ({ service }) => {
    const host = await start({ SOLVA_API_BASE_URL: service.url });
    await host.page.waitForURL(/\/login$/, { timeout: 20_000 });
    // The check runs 2 s after start-up and first loads the update module, so its chunk shows when it ran.
    const updateModuleLoaded = () =>
      host.page.evaluate(() => performance.getEntriesByType("resource").some((entry) => /\/assets\/update-[^/]*\.js$/.test(entry.name)));
    await expect.poll(updateModuleLoaded, { timeout: 15_000 }).toBe(true);
    expect(await invoke(host.page, "updater.check")).toEqual({ ok: false, value: 'unknown command "updater.check"' });
    // The interface's own check was answered before this one; the bar must stay away for good.
    for (let look = 0; look < 5; look++) {
      expect(await host.page.getByTestId("desktop-update-bar").count()).toBe(0);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  });
});
