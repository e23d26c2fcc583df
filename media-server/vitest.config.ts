import { defineConfig } from "vitest/config";

// Unit tests of the media server's pure parts: plain Node, no page environment.
export default defineConfig({
  test: {
    root: ".",
    include: ["media-server/**/*.test.ts"],
    environment: "node",
  },
});
