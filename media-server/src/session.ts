import type { WebSocket } from "ws";
import { DataPacket, DisconnectReason, Pong, SignalRequest, SignalResponse } from "@livekit/protocol";
import { newSid } from "./ids";
import { Participant, type SignalLink } from "./participant";
import { PING_TIMEOUT_SECONDS, type Room } from "./room";
import type { Grant } from "./token";

/** Close code for a frame that is not a signal request. */
export const CLOSE_MALFORMED = 1007;

function decode(data: Buffer, isBinary: boolean): SignalRequest {
  if (isBinary) return SignalRequest.fromBinary(new Uint8Array(data));
  return SignalRequest.fromJson(JSON.parse(data.toString("utf8")), { ignoreUnknownFields: true });
}

/**
 * Runs one participant's signalling WebSocket: joins it to its room, turns requests into room actions,
 * and removes the participant when the socket closes, times out or sends something unreadable.
 */
export function runSession(socket: WebSocket, room: Room, grant: Grant, autoSubscribe: boolean, rtcAddress: string, log: (line: string) => void) {
  const link: SignalLink = {
    send(message) {
      if (socket.readyState === socket.OPEN) socket.send(new SignalResponse({ message }).toBinary());
    },
    close(code, reason) {
      socket.close(code, reason);
    },
  };
  const participant = new Participant(newSid("PA_"), grant, autoSubscribe, link, rtcAddress);
  let queue = Promise.resolve();
  const end = (reason: DisconnectReason) => {
    clearInterval(watchdog);
    queue = queue.then(() => room.leave(participant, reason, false));
  };
  const watchdog = setInterval(() => {
    if (Date.now() - participant.lastPing > PING_TIMEOUT_SECONDS * 1000) {
      log(`${grant.identity} in ${room.name}: no ping, removing`);
      socket.terminate();
    }
  }, 1000);

  socket.on("message", (data: Buffer, isBinary) => {
    let request: SignalRequest;
    try {
      request = decode(data, isBinary);
    } catch {
      log(`${grant.identity} in ${room.name}: malformed signal frame, closing`);
      socket.close(CLOSE_MALFORMED, "malformed signal request");
      return;
    }
    participant.lastPing = Date.now();
    // Requests are handled one after another so negotiation steps never interleave.
    queue = queue
      .then(() => handle(request))
      .catch((error: unknown) => log(`${grant.identity} in ${room.name}: ${String(error)}`));
  });
  socket.on("close", () => end(DisconnectReason.CLIENT_INITIATED));
  socket.on("error", () => socket.terminate());

  async function handle(request: SignalRequest) {
    const message = request.message;
    switch (message.case) {
      case "offer":
        return room.publisherOffer(participant, message.value);
      case "answer":
        await participant.acceptSubscriberAnswer(message.value);
        return;
      case "trickle":
        return participant.addRemoteCandidate(message.value);
      case "addTrack":
        return room.addTrack(participant, message.value);
      case "mute":
        return room.mute(participant, message.value);
      case "subscription":
        return room.updateSubscription(participant, message.value.trackSids, message.value.subscribe);
      case "leave":
        socket.close(1000, "left");
        return;
      case "ping":
        return link.send({ case: "pong", value: BigInt(Date.now()) });
      case "pingReq":
        return link.send({
          case: "pongResp",
          value: new Pong({ lastPingTimestamp: message.value.timestamp, timestamp: BigInt(Date.now()) }),
        });
      default:
        // Track settings, layer and metadata updates are not needed by a one-machine server.
        return;
    }
  }

  for (const [name, pc] of [["publisher", participant.publisher], ["subscriber", participant.subscriber]] as const) {
    pc.connectionStateChange.subscribe((state) => {
      if (state === "failed") log(`${grant.identity} in ${room.name}: ${name} connection failed`);
    });
  }

  participant.publisher.onDataChannel.subscribe((channel) => {
    const kind = channel.label === "_reliable" ? "reliable" : channel.label === "_lossy" ? "lossy" : undefined;
    if (!kind) return;
    channel.onMessage.subscribe((data) => {
      if (typeof data === "string") return;
      let packet: DataPacket;
      try {
        packet = DataPacket.fromBinary(new Uint8Array(data));
      } catch {
        return;
      }
      room.relayData(participant, kind, packet);
    });
  });

  queue = queue.then(() => room.join(participant)).catch((error: unknown) => {
    log(`${grant.identity} could not join ${room.name}: ${String(error)}`);
    socket.close(1011, "join failed");
  });
  return participant;
}
