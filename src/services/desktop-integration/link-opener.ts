import { invokeCommand } from "@/services/desktop";
import { HOST_CALLS } from "./calls";

/** Opens an address with the system's default program; fails when the host refuses or cannot open it. */
export async function openUrl(url: string): Promise<void> {
  await invokeCommand(HOST_CALLS.openUrl, { url });
}
