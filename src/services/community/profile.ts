import { send } from "./http";

/** Saves a new display name and answers it as the service stored it. */
export async function updateDisplayName(displayName: string): Promise<string> {
  const response = await send("PATCH", "/api/v1/auth/profile", { display_name: displayName });
  if (!response.ok) throw new Error("Falha ao salvar o nome");
  const body = (await response.json()) as { data: { display_name: string } };
  return body.data.display_name;
}
