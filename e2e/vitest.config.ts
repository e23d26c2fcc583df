import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// End-to-end tests drive real processes (the reference service, Chromium, the desktop host),
// so files run one at a time and each test gets generous, but bounded, time.
export default defineConfig({
  // Interface modules are tested end to end too, with the same "@/..." imports as in the app.
  resolve: { alias: { "@": fileURLToPath(new URL("../src", import.meta.url)) } },
  test: {
    root: ".",
    include: ["e2e/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    passWithNoTests: true,
  },
});
