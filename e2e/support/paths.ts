import { fileURLToPath } from "node:url";
import { join } from "node:path";

export const repoRoot = fileURLToPath(new URL("../..", import.meta.url));
export const buildDir = join(repoRoot, "build");
export const distDir = join(repoRoot, "dist");
export const serverBinary = join(buildDir, "server", "solva-server");
export const hostBinary = join(buildDir, "host", "solva");
export const resultsDir = process.env.SOLVA_TEST_RESULTS ?? join(buildDir, "test-results");
