import { checkOnly, checkThenParse, failure, get, parseThenCheck, segment, send } from "./http";
import type { DmConversation, Message, MessagePage } from "./records";

export interface MessageQuery {
  /** Only messages after the message this cursor names. */
  cursor?: string;
  /** Only messages before the message this cursor names. */
  before?: string;
  limit?: number;
  /** Ask for the newest page. */
  latest?: boolean;
}

/** The query of a message listing, its parameters always in this order; no "?" when there are none. */
export function messageQuery({ cursor, before, limit, latest }: MessageQuery = {}): string {
  const params = new URLSearchParams();
  if (cursor !== undefined) params.set("cursor", cursor);
  if (before !== undefined) params.set("before", before);
  if (limit !== undefined) params.set("limit", String(limit));
  if (latest === true) params.set("latest", "true");
  const query = params.toString();
  return query === "" ? "" : `?${query}`;
}

const loadMessages = failure("Failed to load messages");

type Meta = { next_cursor?: string | null; prev_cursor?: string | null };

/** A listing must carry `meta`; one without it fails like an error answer. */
async function readListing(response: Response): Promise<{ data: Message[]; meta: Meta }> {
  const body = await parseThenCheck(response, loadMessages);
  if (typeof body.meta !== "object" || body.meta === null) {
    throw new Error(`${loadMessages.text} (${response.status})`);
  }
  return { data: body.data as Message[], meta: body.meta as Meta };
}

export async function listChannelMessages(channelId: string, query: MessageQuery = {}): Promise<MessagePage> {
  const response = await get(`/api/v1/channels/${segment(channelId)}/messages${messageQuery(query)}`);
  const { data, meta } = await readListing(response);
  return { messages: data, nextCursor: meta.next_cursor ?? null, prevCursor: meta.prev_cursor ?? null };
}

export async function sendChannelMessage(channelId: string, body: string): Promise<Message> {
  const response = await send("POST", `/api/v1/channels/${segment(channelId)}/messages`, { body });
  return (await checkThenParse(response, failure("Failed to send message"))).data as Message;
}

export async function listDmConversations(): Promise<DmConversation[]> {
  const body = await parseThenCheck(await get("/api/v1/dms"), failure("Failed to load DM conversations"));
  return body.data as DmConversation[];
}

export async function openDm(username: string): Promise<DmConversation> {
  const body = await parseThenCheck(await send("POST", "/api/v1/dms", { username }), failure("Failed to open DM"));
  return body.data as DmConversation;
}

/** Direct-message listings take only a `cursor`. */
export async function listDmMessages(conversationId: string, cursor?: string): Promise<Message[]> {
  const response = await get(`/api/v1/dms/${segment(conversationId)}/messages${messageQuery({ cursor })}`);
  return (await readListing(response)).data;
}

export async function sendDmMessage(conversationId: string, body: string): Promise<Message> {
  const response = await send("POST", `/api/v1/dms/${segment(conversationId)}/messages`, { body });
  return (await checkThenParse(response, failure("Failed to send DM message", true))).data as Message;
}

export async function hideDm(conversationId: string): Promise<void> {
  const response = await send("PUT", `/api/v1/dms/${segment(conversationId)}/hidden`);
  checkOnly(response, failure("Failed to hide DM", true));
}

export async function unhideDm(conversationId: string): Promise<void> {
  const response = await send("DELETE", `/api/v1/dms/${segment(conversationId)}/hidden`);
  checkOnly(response, failure("Failed to unhide DM", true));
}
