import { invokeCommand } from "@/services/desktop";
import { HOST_CALLS } from "./calls";

/** Ends the program in an orderly way and starts it again with the same arguments. */
export async function restart(): Promise<void> {
  await invokeCommand(HOST_CALLS.restart);
}

export async function exit(code: number): Promise<void> {
  await invokeCommand(HOST_CALLS.exit, { code });
}
