/** Live hints over realtime: the client and its token, topic subscriptions, the personal inbox, platform presence. */
export { getRealtimeClient, isRealtimeConfigured } from "./client";
export { openTopic, type SubscribeStatus, type TopicListener, type TopicOptions } from "./topic";
export { readPayload } from "./payload";
export {
  dispatchInboxNotice,
  onCallEnded,
  onCallStarted,
  onFriendEvent,
  startInbox,
  type InboxNotice,
} from "./inbox";
export { getOnlineUsers, isUserOnline, startPlatformPresence, subscribeOnlineUsers } from "./presence";
