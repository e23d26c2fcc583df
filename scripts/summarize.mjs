// Adds up the suites' reports into the one closing line "N passed, N failed".
// Usage: node scripts/summarize.mjs RESULTS_DIR unit=STATUS media=STATUS native=STATUS e2e=STATUS
// A suite that exited non-zero without reporting a failed test (a crash, a build or set-up error)
// counts as one failure, so the line never reads clean while a suite broke.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const [resultsDir, ...statusArgs] = process.argv.slice(2);
const statuses = Object.fromEntries(statusArgs.map((arg) => arg.split("=")).map(([k, v]) => [k, Number(v)]));

function vitestCounts(file) {
  const report = JSON.parse(readFileSync(file, "utf8"));
  return { passed: report.numPassedTests, failed: report.numFailedTests, skipped: report.numPendingTests + report.numTodoTests };
}

function ctestCounts(file) {
  const xml = readFileSync(file, "utf8");
  const attr = (name) => Number(xml.match(new RegExp(`<testsuite[^>]*\\s${name}="(\\d+)"`))?.[1] ?? 0);
  const total = attr("tests");
  const failed = attr("failures");
  const skipped = attr("skipped") + attr("disabled");
  return { passed: total - failed - skipped, failed, skipped };
}

const suites = { unit: ["unit.json", vitestCounts], media: ["media.json", vitestCounts], native: ["native.xml", ctestCounts], e2e: ["e2e.json", vitestCounts] };
const total = { passed: 0, failed: 0, skipped: 0 };
for (const [name, [file, read]] of Object.entries(suites)) {
  const path = join(resultsDir, file);
  const counts = existsSync(path) ? read(path) : { passed: 0, failed: 0, skipped: 0 };
  if ((statuses[name] ?? 0) !== 0 && counts.failed === 0) {
    console.log(`${name}: the suite failed without reporting a failed test`);
    counts.failed = 1;
  }
  console.log(`${name}: ${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped`);
  for (const key of Object.keys(total)) total[key] += counts[key];
}
if (total.failed > 0) console.log(`screenshots of failed pages, if any: ${join(resultsDir, "screenshots")}`);
const skipped = total.skipped ? `, ${total.skipped} skipped` : "";
console.log(`${total.passed} passed, ${total.failed} failed${skipped}`);
process.exit(total.failed > 0 ? 1 : 0);
