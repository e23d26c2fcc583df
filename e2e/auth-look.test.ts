import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, test } from "./support/fixtures";
import { resultsDir } from "./support/paths";

/** Screenshots at the window's 1280 × 800 go to build/test-results/screens for a person to look at. */
const shots = join(resultsDir, "screens");

/** Reduced motion puts every entrance at its end state at once, so what is measured is what stays on screen. */
async function settle(page: Page) {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.evaluate(() => document.fonts.ready);
}

function box(page: Page, selector: string) {
  return page.locator(selector).first().evaluate((element) => {
    const rect = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return { width: rect.width, height: rect.height, left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, background: style.backgroundColor, font: style.fontFamily };
  });
}

describe("how the entry screens look", () => {
  test("boot screen: centred logo on the theme background, at most 200 px wide", async ({ service, page }) => {
    await mkdir(shots, { recursive: true });
    await page.addInitScript(() => sessionStorage.setItem("kerno.refresh_token", "pending"));
    // Holds the refresh so the boot screen stays up for the picture.
    await page.route("**/api/v1/auth/refresh", () => {});
    await page.goto(`${service.url}/`);
    const boot = page.getByTestId("boot-screen");
    await boot.waitFor();
    await settle(page);
    await page.screenshot({ path: join(shots, "boot.png") });
    const area = await box(page, "[data-testid='boot-screen']");
    const logo = await box(page, "[data-testid='boot-screen'] img");
    expect(area).toMatchObject({ width: 1280, height: 800 });
    expect(area.background).toMatch(/oklch\(0\.248 0\.006 271\)|rgb\(32, 33, 36\)/);
    expect(logo.width).toBeLessThanOrEqual(200);
    expect(Math.abs(logo.left + logo.width / 2 - 640)).toBeLessThan(1);
    expect(Math.abs(logo.top + logo.height / 2 - 400)).toBeLessThan(1);
  });

  test("sign-in screen: near-black frame, 448 px column, 44 px fields, 56 px white button, Poppins", async ({ service, page }) => {
    await page.goto(`${service.url}/login`);
    await page.getByRole("button", { name: "Entrar" }).waitFor();
    await settle(page);
    await page.screenshot({ path: join(shots, "sign-in.png") });

    const frame = await box(page, "div.bg-\\[\\#0a0a0a\\]");
    const field = await box(page, "#login-email");
    const submit = await box(page, "button[aria-label='Entrar']");
    const wordmark = await box(page, "img[alt='SOLVA']");
    const help = await box(page, "button[aria-label='Ajuda']");
    expect(frame.background).toBe("rgb(10, 10, 10)");
    expect(field).toMatchObject({ height: 44, width: 448, background: "rgb(255, 255, 255)" });
    expect(submit).toMatchObject({ height: 56, width: 448, background: "rgb(255, 255, 255)" });
    expect(wordmark.width).toBe(280);
    expect(1280 - help.right).toBe(24);
    expect(800 - help.bottom).toBe(24);
    expect(field.font).toMatch(/^Poppins/);
  });

  test("sign-up screen: terms panel closed, then open in the right half", async ({ service, page }) => {
    await page.goto(`${service.url}/cadastro`);
    await page.getByRole("button", { name: "Criar conta" }).waitFor();
    await settle(page);
    await page.screenshot({ path: join(shots, "sign-up.png") });
    const picture = await box(page, "button[aria-label='Enviar uma imagem']");
    const brand = await box(page, "img[alt='SOLVA']");
    const row = await box(page, "label:has(input[type=checkbox])");
    const checkbox = await box(page, "input[type=checkbox]");
    expect(picture).toMatchObject({ width: 112, height: 112 });
    expect(brand).toMatchObject({ left: 56, top: 56, width: 160 });
    expect(row.height).toBe(44);
    expect(checkbox).toMatchObject({ width: 20, height: 20 });

    await page.getByRole("button", { name: "Abrir termos de uso" }).click();
    await page.locator("#terms-of-use-panel").waitFor();
    await settle(page);
    await page.screenshot({ path: join(shots, "sign-up-terms.png") });
    const aside = await box(page, "aside[aria-label='Termos de uso']");
    const help = await box(page, "button[aria-label='Ajuda']");
    expect(aside).toMatchObject({ left: 640, width: 640, height: 800, background: "rgb(255, 255, 255)" });
    expect(640 - help.right).toBe(24);
    expect(await page.getByRole("checkbox").isChecked()).toBe(false);
  });
});
