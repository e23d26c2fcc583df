// The update bar in the built interface, in real Chromium. No host here has an update service, so a fake
// desktop bridge (set up before the page's scripts, as the host's start-up script is) plays a host that
// offers version 9.9.0 and hands out its download chunk by chunk when the test says so.
import { join } from "node:path";
import type { Page } from "playwright-core";
import { resultsDir } from "../support/paths";
import { describe, expect, test } from "../support/fixtures";

function fakeHostWithUpdate() {
  type Answer = unknown;
  const state = { calls: [] as string[], released: 0, served: 0, failStart: true };
  const w = window as unknown as Record<string, unknown>;
  w.__SOLVA_FAKE_HOST__ = state;
  w.__SOLVA_DESKTOP__ = true;
  w.__SOLVA_INVOKE__ = async (command: string): Promise<Answer> => {
    state.calls.push(command);
    switch (command) {
      case "get_refresh_token":
        return null;
      case "updater.check":
        return { version: "9.9.0", body: "Correções" };
      case "updater.download_start":
        if (state.failStart) {
          state.failStart = false;
          throw "download failed";
        }
        return { content_length: 1000 };
      case "updater.download_next":
        while (state.served >= state.released) await new Promise((r) => setTimeout(r, 20));
        state.served += 1;
        return state.served <= 3 ? { chunk_length: 250 } : null;
      case "updater.install":
      case "process.restart":
        return null;
      default:
        throw `unknown command: ${command}`;
    }
  };
}

const message = (page: Page) => page.getByTestId("desktop-update-bar").locator("p");
const button = (page: Page) => page.getByTestId("desktop-update-button");
const release = (page: Page) =>
  page.evaluate(() => {
    ((window as unknown as Record<string, { released: number }>).__SOLVA_FAKE_HOST__).released += 1;
  });
const calls = (page: Page) =>
  page.evaluate(() => (window as unknown as Record<string, { calls: string[] }>).__SOLVA_FAKE_HOST__.calls);

describe("update bar", () => {
  test("offers an update, retries after a failure and shows the download to 100 %", async ({ service, page }) => {
    await page.addInitScript(fakeHostWithUpdate);
    await page.goto(`${service.url}/login`);

    await expect.poll(() => message(page).textContent(), { timeout: 15_000 }).toBe("Nova versão do Solva pronta · 9.9.0");
    await expect.poll(() => button(page).textContent()).toBe("Atualizar");
    await page.screenshot({ path: join(resultsDir, "screenshots", "update-bar-available.png") });

    await button(page).click();
    await expect.poll(() => message(page).textContent()).toBe("Não foi possível atualizar. Tente de novo.");
    await expect.poll(() => button(page).textContent()).toBe("Tentar de novo");

    await button(page).click();
    await expect.poll(() => message(page).textContent()).toBe("Baixando atualização…");
    expect(await button(page).isDisabled()).toBe(true);
    expect(await button(page).getAttribute("aria-busy")).toBe("true");
    for (const percent of [25, 50, 75]) {
      await release(page);
      await expect.poll(() => message(page).textContent()).toBe(`Baixando atualização… ${percent}%`);
    }
    await page.screenshot({ path: join(resultsDir, "screenshots", "update-bar-installing.png") });
    await release(page);
    await expect.poll(() => message(page).textContent()).toBe("Baixando atualização… 100%");
    await expect.poll(async () => (await calls(page)).slice(-2)).toEqual(["updater.install", "process.restart"]);
  });
});
