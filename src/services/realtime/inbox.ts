import { isRealtimeConfigured, retainRealtimeAuth } from "./client";
import { readPayload } from "./payload";
import { openTopic } from "./topic";

export type InboxNotice =
  | { type: "friend_request" | "friend_accepted"; requestId: string }
  | { type: "dm_call" | "dm_call_end"; conversationId: string };

/** Checks one notice of the personal inbox; anything that is not one of the four shapes is dropped (null). */
export function parseInboxNotice(value: unknown): InboxNotice | null {
  const head = readPayload(value, ["type"]);
  switch (head?.type) {
    case "friend_request":
    case "friend_accepted": {
      const notice = readPayload(value, ["request_id"]);
      return notice && { type: head.type, requestId: notice.request_id };
    }
    case "dm_call":
    case "dm_call_end": {
      // A call start may name its caller; nobody here needs it, so it is not passed on.
      const notice = readPayload(value, ["conversation_id"]);
      return notice && { type: head.type, conversationId: notice.conversation_id };
    }
    default:
      return null;
  }
}

type Callback = (id: string) => void;

/** Callbacks run in the order they registered; registering answers the operation that removes it again. */
function createRegistry() {
  const entries = new Set<{ callback: Callback }>();
  return {
    add(callback: Callback): () => void {
      const entry = { callback };
      entries.add(entry);
      return () => {
        entries.delete(entry);
      };
    },
    dispatch(id: string): void {
      for (const entry of [...entries]) entry.callback(id);
    },
  };
}

const friendEvents = createRegistry();
const callStarts = createRegistry();
const callEnds = createRegistry();

/** Friend requests received or accepted; called with the request id. */
export const onFriendEvent = friendEvents.add;
/** Someone is calling in a direct conversation; called with the conversation id. */
export const onCallStarted = callStarts.add;
/** A direct-conversation call ended; called with the conversation id. */
export const onCallEnded = callEnds.add;

/** Hands one inbox notice, from whichever path it came, to its registry; a malformed one is dropped. */
export function dispatchInboxNotice(value: unknown): void {
  const notice = parseInboxNotice(value);
  if (!notice) return;
  if ("requestId" in notice) friendEvents.dispatch(notice.requestId);
  else if (notice.type === "dm_call") callStarts.dispatch(notice.conversationId);
  else callEnds.dispatch(notice.conversationId);
}

export function inboxTopic(userId: string): string {
  return `inbox:user:${userId}`;
}

/**
 * Listens to the signed-in user's personal inbox over realtime until the returned stop is called; after that
 * nothing that still arrives is dispatched. Without a realtime configuration it does nothing.
 */
export function startInbox(userId: string): () => void {
  if (!isRealtimeConfigured()) return () => {};
  const release = retainRealtimeAuth(userId);
  const listener = openTopic(inboxTopic(userId), { broadcast: { inbox: dispatchInboxNotice } });
  return () => {
    listener.close();
    release();
  };
}
