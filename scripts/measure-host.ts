// Measures the desktop host: cold start (exec to the first paint of the sign-in screen, median of 5, each on a
// fresh profile) and the proportional memory (PSS) of the host and all its Chromium processes once that screen
// has settled. Prints the figures; asserts nothing.
// Most of that PSS is Chromium's program file mapped into each of its processes: those pages are shared with
// every other Chromium on the machine, so PSS falls (by about 110 MB with one idle Chromium beside it) while
// other programs run Chromium. The script says when it sees one; take figures on a quiet machine.
// Usage: scripts/with-desktop npx tsx scripts/measure-host.ts [runs]
import { readFile, readdir, readlink } from "node:fs/promises";
import { hostFolders, startHost } from "../e2e/support/host";

const runs = Number(process.argv[2] ?? 5);
const settleMs = 3000;

async function children(): Promise<Map<number, number[]>> {
  const map = new Map<number, number[]>();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!map.has(ppid)) map.set(ppid, []);
    map.get(ppid)!.push(Number(entry));
  }
  return map;
}

/** PSS in kB of a process and all its descendants, with the number of processes and the file-backed part. */
async function treePss(root: number): Promise<{ kb: number; fileKb: number; processes: number; members: Set<number>; parts: string }> {
  const tree = await children();
  let kb = 0;
  let fileKb = 0;
  let processes = 0;
  const members = new Set<number>();
  const parts: string[] = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.pop()!;
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    const pss = /^Pss:\s+(\d+) kB/m.exec(rollup);
    members.add(pid);
    if (pss) {
      kb += Number(pss[1]);
      fileKb += Number(/^Pss_File:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      processes += 1;
      const cmdline = await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "");
      const kind = /--type=([\w-]+)/.exec(cmdline)?.[1] ?? (pid === root ? "host" : "browser");
      parts.push(`${kind} ${(Number(pss[1]) / 1024).toFixed(0)}`);
    }
    queue.push(...(tree.get(pid) ?? []));
  }
  return { kb, fileKb, processes, members, parts: parts.join(", ") };
}

/** Chromium processes on this machine outside the measured tree; they share the program's pages with it. */
async function otherChromiums(members: Set<number>): Promise<number> {
  let count = 0;
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry) || members.has(Number(entry))) continue;
    if ((await readlink(`/proc/${entry}/exe`).catch(() => "")).endsWith("/chromium")) count += 1;
  }
  return count;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const starts: number[] = [];
const memory: number[] = [];
for (let i = 0; i < runs; i++) {
  const folders = await hostFolders();
  const spawnedAt = Date.now();
  const host = await startHost(folders, { SOLVA_CHROMIUM: "chromium" });
  try {
    // The sign-in screen once the interface routes there; until then, the interface's first screen.
    await host.page.waitForURL(/\/login$/, { timeout: 10_000 }).catch(() => {});
    // Given as text: tsx's name-keeping helpers do not exist inside the page.
    const paint = (await host.page.evaluate(`new Promise((resolve) => {
      const settle = () => {
        const entry = performance.getEntriesByName("first-contentful-paint")[0];
        if (entry) resolve(performance.timeOrigin + entry.startTime);
        return Boolean(entry);
      };
      if (!settle()) new PerformanceObserver(settle).observe({ type: "paint", buffered: true });
    })`)) as number;
    const navigated = (await host.page.evaluate("performance.timeOrigin")) as number;
    starts.push(paint - spawnedAt);
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    const pss = await treePss(host.child.pid!);
    memory.push(pss.kb / 1024);
    const others = await otherChromiums(pss.members);
    console.log(
      `run ${i + 1}: first paint ${Math.round(paint - spawnedAt)} ms after exec (page load started at ${Math.round(navigated - spawnedAt)} ms; ${host.page.url()}), ` +
        `PSS ${(pss.kb / 1024).toFixed(1)} MB (${(pss.fileKb / 1024).toFixed(1)} MB of it file-backed) in ${pss.processes} processes (MB: ${pss.parts})` +
        (others ? `; ${others} other Chromium processes run on this machine, so this PSS is lower than on a quiet one` : ""),
    );
  } finally {
    await host.stop();
    await folders.remove();
  }
}
console.log(`cold start to first paint, median of ${runs}: ${Math.round(median(starts))} ms`);
console.log(`PSS of host and Chromium once settled, median of ${runs}: ${median(memory).toFixed(1)} MB`);
