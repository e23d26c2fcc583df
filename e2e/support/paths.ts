import { join } from "node:path";

// From the folder, not the file URL: under a page-like test environment Node refuses the page's URL objects.
export const repoRoot = join(import.meta.dirname, "..", "..");
export const buildDir = join(repoRoot, "build");
export const distDir = join(repoRoot, "dist");
export const serverBinary = join(buildDir, "server", "solva-server");
export const hostBinary = join(buildDir, "host", "solva");
export const resultsDir = process.env.SOLVA_TEST_RESULTS ?? join(buildDir, "test-results");
