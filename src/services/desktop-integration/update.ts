import { invokeCommand } from "@/services/desktop";
import { HOST_CALLS } from "./calls";

export type UpdateEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateHandle {
  version: string;
  /** The update's release notes, when it has any. */
  body: string | null;
  /** Downloads and installs the update, reporting the download as it goes. */
  downloadAndInstall(onEvent: (event: UpdateEvent) => void): Promise<void>;
}

function wholeNumber(value: unknown): number | undefined {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : undefined;
}

// The bridge answers each request once, so the download is pulled: start it, then ask for the next chunk
// until the host answers null, then install.
async function downloadAndInstall(onEvent: (event: UpdateEvent) => void): Promise<void> {
  const started = await invokeCommand<{ content_length?: unknown } | null>(HOST_CALLS.updateDownloadStart);
  onEvent({ event: "Started", data: { contentLength: wholeNumber(started?.content_length) } });
  for (;;) {
    const chunk = await invokeCommand<{ chunk_length?: unknown } | null>(HOST_CALLS.updateDownloadNext);
    if (chunk === null || chunk === undefined) break;
    onEvent({ event: "Progress", data: { chunkLength: wholeNumber(chunk.chunk_length) ?? 0 } });
  }
  onEvent({ event: "Finished" });
  await invokeCommand(HOST_CALLS.updateInstall);
}

/** Asks the host's update service for an update; null when there is none. Fails when the host has no service. */
export async function check(): Promise<UpdateHandle | null> {
  const answer = await invokeCommand<{ version?: unknown; body?: unknown } | null>(HOST_CALLS.updateCheck);
  if (answer === null || typeof answer !== "object" || typeof answer.version !== "string") return null;
  return {
    version: answer.version,
    body: typeof answer.body === "string" ? answer.body : null,
    downloadAndInstall,
  };
}
