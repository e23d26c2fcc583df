import { checkOnly, checkThenParse, failure, get, segment, send } from "./http";
import type { Friend, FriendRequest, FriendRequestBox } from "./records";

export async function listFriendRequests(box: FriendRequestBox = "incoming"): Promise<FriendRequest[]> {
  const response = await get(`/api/v1/friends/requests?box=${encodeURIComponent(box)}`);
  return (await checkThenParse(response, failure("Failed to load friend requests", true))).data as FriendRequest[];
}

/** Fails with status 404 (no such user), 409 (already friends or pending) or 422 (oneself), among others. */
export async function sendFriendRequest(username: string): Promise<FriendRequest> {
  const response = await send("POST", "/api/v1/friends/requests", { username });
  return (await checkThenParse(response, failure("Failed to send friend request", true))).data as FriendRequest;
}

export async function acceptFriendRequest(requestId: string): Promise<unknown> {
  const response = await send("POST", `/api/v1/friends/requests/${segment(requestId)}/accept`);
  return (await checkThenParse(response, failure("Failed to accept friend request", true))).data;
}

export async function declineFriendRequest(requestId: string): Promise<void> {
  const response = await send("POST", `/api/v1/friends/requests/${segment(requestId)}/decline`);
  checkOnly(response, failure("Failed to decline friend request", true));
}

export async function cancelFriendRequest(requestId: string): Promise<void> {
  const response = await send("DELETE", `/api/v1/friends/requests/${segment(requestId)}`);
  checkOnly(response, failure("Failed to cancel friend request", true));
}

export async function listFriends(): Promise<Friend[]> {
  return (await checkThenParse(await get("/api/v1/friends"), failure("Failed to load friends", true))).data as Friend[];
}

/** `userId` is the friend's user id (the `id` of the `Friend`). */
export async function unfriend(userId: string): Promise<void> {
  checkOnly(await send("DELETE", `/api/v1/friends/${segment(userId)}`), failure("Failed to unfriend", true));
}
