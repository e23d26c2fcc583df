/** The interface's only access to the community resources: one stateless operation per endpoint. */
export * from "./records";
export { ApiStatusError } from "./http";
export { mergeMessages, messageCursor, newestCursor, oldestCursor, parseCallRecord } from "./messages";
export * from "./guilds";
export * from "./chat";
export * from "./friends";
export * from "./profile";
