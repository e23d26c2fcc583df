import { join } from "node:path";
import { test as base } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser } from "./browser";
import { resultsDir } from "./paths";
import { startReferenceService, type ReferenceService } from "./server";

/**
 * The end-to-end test function: `service` is a fresh reference service shared by the tests of one file,
 * `page` a fresh headless Chromium page per test, photographed into the results folder when the test fails.
 */
export const test = base.extend<{ service: ReferenceService; page: Page }>({
  service: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const service = await startReferenceService();
      await use(service);
      await service.stop();
    },
    { scope: "file" },
  ],
  page: async ({ task, onTestFailed }, use) => {
    const browser = await openBrowser();
    onTestFailed(async () => {
      const name = `${task.file?.name ?? "test"}-${task.name}`.replace(/[^a-z0-9]+/gi, "-");
      await browser.page.screenshot({ path: join(resultsDir, "screenshots", `${name}.png`) }).catch(() => {});
    });
    await use(browser.page);
    await browser.close();
  },
});

export { expect, describe } from "vitest";
