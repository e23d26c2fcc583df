import { spawn, type ChildProcess, type SpawnOptions } from "node:child_process";
import { createInterface } from "node:readline";

export interface RunningProcess {
  child: ChildProcess;
  /** Everything the process printed so far, for failure messages. */
  output(): string;
  /** Resolves with the exit code (or the signal's name) once the process has ended. */
  exited: Promise<number | string>;
  /** Ends the process (TERM, then KILL after a grace period) and waits for it. */
  stop(): Promise<number | string>;
}

/**
 * Starts a process and waits until a line of its output matches `ready`.
 * Rejects, with what the process printed, if it exits first or `timeoutMs` passes.
 */
export async function startProcess(
  command: string,
  args: string[],
  options: SpawnOptions & { ready: RegExp; timeoutMs?: number },
): Promise<{ process: RunningProcess; match: RegExpMatchArray }> {
  const { ready, timeoutMs = 15_000, ...spawnOptions } = options;
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...spawnOptions });
  let printed = "";
  const exited = new Promise<number | string>((resolve) => {
    child.on("exit", (code, signal) => resolve(code ?? signal ?? "unknown"));
    child.on("error", (error) => {
      printed += `\n${error.message}`;
      resolve("spawn-error");
    });
  });
  const running: RunningProcess = {
    child,
    output: () => printed,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
        await exited;
        clearTimeout(timer);
      }
      return exited;
    },
  };

  const match = await new Promise<RegExpMatchArray>((resolve, reject) => {
    const timer = setTimeout(() => fail(`did not become ready within ${timeoutMs} ms`), timeoutMs);
    function fail(why: string) {
      clearTimeout(timer);
      void running.stop();
      reject(new Error(`${command} ${why}. Output:\n${printed}`));
    }
    for (const stream of [child.stdout!, child.stderr!]) {
      createInterface({ input: stream }).on("line", (line) => {
        printed += `${line}\n`;
        const found = line.match(ready);
        if (found) {
          clearTimeout(timer);
          resolve(found);
        }
      });
    }
    void exited.then((status) => fail(`exited (${status}) before it was ready`));
  });
  return { process: running, match };
}
