/** Records of the community resources, as the service sends them (snake_case keys; other keys are tolerated). */

export interface UserSummary {
  id: string;
  username: string;
  display_name: string;
  /** The service's own idea of presence; only a fallback behind the live online set. */
  online?: boolean;
}

export interface Guild {
  id: string;
  name: string;
}

export type ChannelType = "text" | "voice";

export interface Channel {
  id: string;
  slug: string;
  type: ChannelType;
}

export type GuildRole = "owner" | "admin" | "member";

export interface GuildMember {
  id: string;
  user_id: string;
  role: GuildRole;
  user?: UserSummary;
}

export interface Message {
  id: string;
  body: string;
  created_at: string;
  /** "call" marks a call record, "system" a line written by the service; anything else is an ordinary message. */
  kind?: string;
  author: UserSummary | null;
}

export type CallOutcome = "answered" | "missed" | "cancelled";

/** The body of a message of kind "call", once parsed. */
export interface CallRecord {
  duration_sec: number;
  outcome: CallOutcome;
}

export interface DmConversation {
  id: string;
  other_user: UserSummary;
}

/** `id` is the friend's user id, so it compares with `other_user.id` of a conversation. */
export interface Friend {
  id: string;
  username: string;
  display_name: string;
  online?: boolean;
}

export interface FriendRequest {
  id: string;
  from_user?: UserSummary;
  to_user?: UserSummary;
}

export type FriendRequestBox = "incoming" | "outgoing";

/** One page of a channel's messages; `prevCursor` null means nothing older exists. */
export interface MessagePage {
  messages: Message[];
  nextCursor: string | null;
  prevCursor: string | null;
}
