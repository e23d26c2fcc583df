import { DataPacket, DataPacket_Kind, SendDataRequest, SendDataResponse, UserPacket } from "@livekit/protocol";
import type { RoomRegistry } from "./room";
import type { Grant } from "./token";

export class ServiceError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

/** Twirp path prefix of LiveKit's room service. */
export const ROOM_SERVICE_PREFIX = "/twirp/livekit.RoomService/";

/**
 * Runs one room-service call. Only SendData is offered: it delivers a data packet into a room,
 * as a real LiveKit server does, for callers holding an admin grant for that room.
 */
export function callRoomService(
  method: string,
  body: Buffer,
  json: boolean,
  grant: Grant,
  rooms: RoomRegistry,
): Uint8Array | string {
  if (method !== "SendData") throw new ServiceError(404, "bad_route", `no such method: ${method}`);
  let request: SendDataRequest;
  try {
    request = json
      ? SendDataRequest.fromJson(JSON.parse(body.toString("utf8")), { ignoreUnknownFields: true })
      : SendDataRequest.fromBinary(new Uint8Array(body));
  } catch {
    throw new ServiceError(400, "malformed", "the request body is not a SendDataRequest");
  }
  if (!request.room) throw new ServiceError(400, "invalid_argument", "room is required");
  if (!grant.roomAdmin || (grant.room && grant.room !== request.room)) {
    throw new ServiceError(403, "permission_denied", "the token does not grant administering this room");
  }
  const room = rooms.rooms.get(request.room);
  if (room) {
    const packet = new DataPacket({
      value: {
        case: "user",
        value: new UserPacket({ payload: request.data, topic: request.topic, nonce: request.nonce }),
      },
    });
    room.sendServerData(
      packet,
      request.kind === DataPacket_Kind.LOSSY ? "lossy" : "reliable",
      request.destinationIdentities,
      request.destinationSids,
    );
  }
  const response = new SendDataResponse();
  return json ? response.toJsonString() : response.toBinary();
}
