import type { Page } from "playwright-core";
import { describe, expect, test } from "./support/fixtures";
import { signInThroughScreen, signUpThroughScreen } from "./support/screens";
import { newUserDetails, type TestUser } from "./support/server";

async function register(baseUrl: string, user: TestUser) {
  const response = await fetch(`${baseUrl}/api/v1/auth/register`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: user.email, username: user.username, display_name: user.displayName, password: user.password }),
  });
  expect(response.status).toBeLessThan(300);
}


const pathOf = (page: Page) => new URL(page.url()).pathname;

describe("signing up and in against the reference service", () => {
  test("a new account lands on the home screen", async ({ service, page }) => {
    const user = newUserDetails("signup");
    await page.goto(`${service.url}/cadastro`);
    await signUpThroughScreen(page, user);
    await page.waitForURL((url) => url.pathname === "/canais/@me");
  });

  test("an e-mail already registered marks the e-mail field", async ({ service, page }) => {
    const user = newUserDetails("taken");
    await register(service.url, user);
    await page.goto(`${service.url}/cadastro`);
    await signUpThroughScreen(page, { ...user, username: `${user.username}x` });
    await page.getByText("Esta conta já existe.").waitFor();
    expect(pathOf(page)).toBe("/cadastro");
  });

  test("a wrong password is refused with its message", async ({ service, page }) => {
    const user = newUserDetails("wrong");
    await register(service.url, user);
    await page.goto(`${service.url}/login`);
    await signInThroughScreen(page, user.email, "not the password");
    await expect(page.getByRole("alert").textContent()).resolves.toBe("e-mail ou senha incorretos");
    expect(pathOf(page)).toBe("/login");
  });

  test("a reload keeps the session", async ({ service, page }) => {
    const user = newUserDetails("reload");
    await register(service.url, user);
    await page.goto(`${service.url}/login`);
    await signInThroughScreen(page, user.email, user.password);
    await page.waitForURL((url) => url.pathname === "/canais/@me");
    await page.reload();
    await page.locator("[data-screen='home']").waitFor();
    expect(pathOf(page)).toBe("/canais/@me");
    expect(await page.evaluate(() => sessionStorage.getItem("kerno.refresh_token"))).toBeTruthy();
  });

  test("the next parameter leads back to the watch page after signing in", async ({ service, page }) => {
    const user = newUserDetails("next");
    await register(service.url, user);
    await page.goto(`${service.url}/login?next=/assistir/ABCD`);
    await signInThroughScreen(page, user.email, user.password);
    await page.waitForURL((url) => url.pathname === "/assistir/ABCD");
    await page.locator("[data-screen='assistir']").waitFor();
  });

  test.for(["/app", "/", "/canais/@me"])("signed out, %s goes to the sign-in screen", async (path, { service, page }) => {
    await page.goto(`${service.url}${path}`);
    await page.waitForURL((url) => url.pathname === "/login");
    await page.getByRole("button", { name: "Entrar" }).waitFor();
  });
});
