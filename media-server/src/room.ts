import {
  AddTrackRequest,
  DataPacket,
  DataPacket_Kind,
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  MuteTrackRequest,
  ParticipantInfo_State,
  ParticipantUpdate,
  RequestResponse,
  RequestResponse_Reason,
  Room as RoomInfo,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SpeakerInfo,
  SpeakersChanged,
  TrackInfo,
  TrackPublishedResponse,
  TrackType,
} from "@livekit/protocol";
import { newSid } from "./ids";
import type { Participant } from "./participant";
import { mediaSections } from "./sdp";
import { SpeakerDetector, sameSpeakers, type Speaker } from "./speakers";
import { PublishedTrack } from "./track";

export const SERVER_VERSION = "1.9.0";
/** Protocol level the server speaks: below the one where clients expect pre-negotiated data channels. */
export const SERVER_PROTOCOL = 16;
export const PING_INTERVAL_SECONDS = 5;
export const PING_TIMEOUT_SECONDS = 15;
const SPEAKER_TICK_MS = 250;

export type DataKind = "reliable" | "lossy";

/** A room: its participants, what they publish and who receives it. Rooms exist while someone is in them. */
export class Room {
  readonly sid = newSid("RM_");
  readonly createdAt = BigInt(Math.floor(Date.now() / 1000));
  readonly participants = new Map<string, Participant>();
  private readonly speakers = new SpeakerDetector();
  private lastSpeakers: Speaker[] = [];
  private speakerTimer: NodeJS.Timeout | undefined;

  constructor(
    readonly name: string,
    private readonly onEmpty: (room: Room) => void,
  ) {}

  info(): RoomInfo {
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      emptyTimeout: 300,
      creationTime: this.createdAt,
      creationTimeMs: this.createdAt * 1000n,
      numParticipants: this.participants.size,
      numPublishers: [...this.participants.values()].filter((p) => p.published.size > 0).length,
    });
  }

  byIdentity(identity: string): Participant | undefined {
    for (const p of this.participants.values()) if (p.identity === identity) return p;
    return undefined;
  }

  private others(of: Participant): Participant[] {
    return [...this.participants.values()].filter((p) => p !== of);
  }

  /** Sends a participant's new state to everyone else in the room (hidden participants stay unseen). */
  private announce(p: Participant) {
    if (p.grant.hidden) return;
    const update = new ParticipantUpdate({ participants: [p.info()] });
    for (const other of this.others(p)) other.send({ case: "update", value: update });
  }

  async join(p: Participant) {
    const previous = this.byIdentity(p.identity);
    if (previous) await this.leave(previous, DisconnectReason.DUPLICATE_IDENTITY, true);
    this.participants.set(p.sid, p);
    p.send({
      case: "join",
      value: new JoinResponse({
        room: this.info(),
        participant: p.info(),
        otherParticipants: this.others(p)
          .filter((o) => !o.grant.hidden)
          .map((o) => o.info()),
        serverVersion: SERVER_VERSION,
        serverInfo: new ServerInfo({
          edition: ServerInfo_Edition.Standard,
          version: SERVER_VERSION,
          protocol: SERVER_PROTOCOL,
          nodeId: "solva-dev",
        }),
        iceServers: [],
        subscriberPrimary: true,
        pingInterval: PING_INTERVAL_SECONDS,
        pingTimeout: PING_TIMEOUT_SECONDS,
      }),
    });
    this.announce(p);
    if (p.grant.canSubscribe && p.autoSubscribe) {
      for (const other of this.others(p)) for (const track of other.published.values()) this.subscribe(p, track);
    }
    p.subscriber.connectionStateChange.subscribe((state) => {
      if (state === "connected" && p.state !== ParticipantInfo_State.ACTIVE && !p.closed) {
        p.state = ParticipantInfo_State.ACTIVE;
        p.touch();
        this.announce(p);
        for (const sid of p.subscriptions.keys()) this.findTrack(sid)?.requestKeyFrame();
      }
    });
    await p.negotiateSubscriber();
  }

  private findTrack(sid: string): PublishedTrack | undefined {
    for (const p of this.participants.values()) {
      const track = p.published.get(sid);
      if (track) return track;
    }
    return undefined;
  }

  /** Adds a down track of `track` to the subscriber connection of `p` (negotiation is the caller's). */
  private subscribe(p: Participant, track: PublishedTrack) {
    if (p.subscriptions.has(track.sid)) return;
    const transceiver = p.subscriber.addTransceiver(track.isVideo ? "video" : "audio", { direction: "sendonly" });
    const owner = [...this.participants.values()].find((o) => o.published.get(track.sid) === track);
    transceiver.sender.streamId = `${owner?.sid ?? ""}|${track.sid}`;
    // The track id the subscriber sees is the track sid, as LiveKit clients expect.
    (transceiver.sender as { trackId: string }).trackId = track.sid;
    const down = { transceiver, sender: transceiver.sender };
    transceiver.sender.onPictureLossIndication.subscribe(() => track.requestKeyFrame());
    transceiver.sender.onRtcp.subscribe((packet) => {
      if (packet.type === 206) track.requestKeyFrame(); // FIR and other payload-specific feedback
    });
    track.downTracks.add(down);
    p.subscriptions.set(track.sid, down);
  }

  private unsubscribe(p: Participant, track: PublishedTrack) {
    const down = p.subscriptions.get(track.sid);
    if (!down) return;
    track.downTracks.delete(down);
    p.subscriptions.delete(track.sid);
    if (!p.closed) p.subscriber.removeTrack(down.sender);
  }

  /** Subscribes to or drops tracks by sid, for participants that manage their subscriptions themselves. */
  updateSubscription(p: Participant, trackSids: string[], subscribe: boolean) {
    if (subscribe && !p.grant.canSubscribe) return;
    let changed = false;
    for (const sid of trackSids) {
      const track = this.findTrack(sid);
      if (!track || p.published.get(sid) === track || p.subscriptions.has(sid) === subscribe) continue;
      if (subscribe) this.subscribe(p, track);
      else this.unsubscribe(p, track);
      changed = true;
    }
    if (changed) void p.negotiateSubscriber();
  }

  addTrack(p: Participant, request: AddTrackRequest) {
    if (!p.grant.canPublish) {
      p.send({
        case: "requestResponse",
        value: new RequestResponse({
          reason: RequestResponse_Reason.NOT_ALLOWED,
          message: "permissions denied: this token cannot publish",
        }),
      });
      return;
    }
    if (!request.cid || p.pendingTracks.has(request.cid)) return;
    const info = new TrackInfo({
      sid: newSid("TR_"),
      type: request.type,
      name: request.name,
      source: request.source,
      muted: request.muted,
      width: request.width,
      height: request.height,
      simulcast: request.layers.length > 1,
      layers: request.layers,
      disableDtx: request.disableDtx,
      stereo: request.stereo,
      mimeType: request.type === TrackType.AUDIO ? "audio/opus" : request.type === TrackType.VIDEO ? "video/VP8" : "",
      stream: request.stream,
    });
    p.pendingTracks.set(request.cid, info);
    p.send({ case: "trackPublished", value: new TrackPublishedResponse({ cid: request.cid, track: info }) });
  }

  /** Answers the publisher's offer, then starts tracks it newly sends and ends those it stopped sending. */
  async publisherOffer(p: Participant, offer: SessionDescription) {
    await p.answerPublisher(offer);
    let changed = false;
    const started: PublishedTrack[] = [];
    for (const section of mediaSections(offer.sdp)) {
      const sending = section.port !== 0 && (section.direction === "sendonly" || section.direction === "sendrecv");
      const existing = p.publishedByMid.get(section.mid);
      if (existing && !sending) {
        this.unpublish(p, existing);
        changed = true;
        continue;
      }
      if (existing || !sending) continue;
      const cid = section.trackId || offer.midToTrackId[section.mid] || "";
      const info = p.pendingTracks.get(cid);
      const transceiver = p.publisher.getTransceivers().find((t) => t.mid === section.mid);
      if (!info || !transceiver) continue;
      p.pendingTracks.delete(cid);
      info.mid = section.mid;
      const track = new PublishedTrack(info, cid, (level) => this.speakers.observe(p.sid, level, Date.now()));
      track.bind(transceiver);
      p.published.set(info.sid, track);
      p.publishedByMid.set(section.mid, track);
      started.push(track);
      changed = true;
    }
    if (!changed) return;
    p.touch();
    this.announce(p);
    for (const track of started) {
      if (track.info.type === TrackType.AUDIO) this.startSpeakerTicks();
      for (const other of this.others(p)) if (other.grant.canSubscribe && other.autoSubscribe) this.subscribe(other, track);
    }
    for (const other of this.others(p)) void other.negotiateSubscriber();
  }

  private unpublish(p: Participant, track: PublishedTrack) {
    p.published.delete(track.sid);
    if (track.info.mid) p.publishedByMid.delete(track.info.mid);
    for (const other of this.others(p)) this.unsubscribe(other, track);
    track.close();
  }

  mute(p: Participant, request: MuteTrackRequest) {
    const track = p.published.get(request.sid);
    const pending = [...p.pendingTracks.values()].find((info) => info.sid === request.sid);
    const info = track?.info ?? pending;
    if (!info || info.muted === request.muted) return;
    info.muted = request.muted;
    if (request.muted && track?.info.type === TrackType.AUDIO) this.speakers.forget(p.sid);
    p.touch();
    this.announce(p);
    if (!request.muted) track?.requestKeyFrame();
  }

  /**
   * Relays a data packet from a participant to the others on the same kind of channel, stamped with
   * the sender's identity and sid, to the listed identities only when the packet names some.
   */
  relayData(from: Participant, kind: DataKind, packet: DataPacket) {
    if (!from.grant.canPublishData) return;
    if (packet.value.case === "speaker") return;
    packet.participantIdentity = from.identity;
    packet.participantSid = from.sid;
    let destinations = packet.destinationIdentities;
    if (packet.value.case === "user") {
      const user = packet.value.value;
      user.participantIdentity = from.identity;
      user.participantSid = from.sid;
      if (destinations.length === 0) destinations = user.destinationIdentities;
    }
    this.deliver(packet, kind, destinations, from);
  }

  /** Delivers a packet the server itself sends (the room service's SendData). */
  sendServerData(packet: DataPacket, kind: DataKind, destinationIdentities: string[], destinationSids: string[]) {
    const bySid = destinationSids
      .map((sid) => this.participants.get(sid)?.identity)
      .filter((id): id is string => !!id);
    this.deliver(packet, kind, [...destinationIdentities, ...bySid]);
  }

  private deliver(packet: DataPacket, kind: DataKind, destinations: string[], from?: Participant) {
    packet.kind = kind === "reliable" ? DataPacket_Kind.RELIABLE : DataPacket_Kind.LOSSY;
    const bytes = Buffer.from(packet.toBinary());
    const wanted = new Set(destinations);
    for (const p of this.participants.values()) {
      if (p === from || !p.grant.canSubscribe) continue;
      if (wanted.size > 0 && !wanted.has(p.identity)) continue;
      p.sendData(kind, bytes);
    }
  }

  private startSpeakerTicks() {
    this.speakerTimer ??= setInterval(() => this.tickSpeakers(), SPEAKER_TICK_MS);
  }

  private tickSpeakers() {
    const now = this.speakers.speakers(Date.now()).filter((s) => this.participants.has(s.sid));
    if (sameSpeakers(now, this.lastSpeakers)) return;
    const active = new Set(now.map((s) => s.sid));
    const updates = [
      ...now.map((s) => new SpeakerInfo({ sid: s.sid, level: s.level, active: true })),
      ...this.lastSpeakers.filter((s) => !active.has(s.sid)).map((s) => new SpeakerInfo({ sid: s.sid, level: 0, active: false })),
    ];
    this.lastSpeakers = now;
    const message = new SpeakersChanged({ speakers: updates });
    for (const p of this.participants.values()) p.send({ case: "speakersChanged", value: message });
  }

  /** Removes a participant: tells it why when the server ends it, and tells everyone else it left. */
  async leave(p: Participant, reason: DisconnectReason, notify: boolean) {
    if (this.participants.get(p.sid) !== p) return;
    this.participants.delete(p.sid);
    if (notify) {
      p.send({ case: "leave", value: new LeaveRequest({ reason, action: LeaveRequest_Action.DISCONNECT }) });
      p.link.close(1000, "removed");
    }
    for (const track of [...p.published.values()]) this.unpublish(p, track);
    for (const sid of [...p.subscriptions.keys()]) {
      const track = this.findTrack(sid);
      if (track) this.unsubscribe(p, track);
    }
    this.speakers.forget(p.sid);
    await p.close();
    const info = p.info();
    info.disconnectReason = reason;
    if (!p.grant.hidden) {
      for (const other of this.participants.values()) {
        other.send({ case: "update", value: new ParticipantUpdate({ participants: [info] }) });
        void other.negotiateSubscriber();
      }
    }
    if (this.participants.size === 0) {
      clearInterval(this.speakerTimer);
      this.onEmpty(this);
    }
  }
}

/** All rooms by name. */
export class RoomRegistry {
  readonly rooms = new Map<string, Room>();

  get(name: string): Room {
    let room = this.rooms.get(name);
    if (!room) {
      room = new Room(name, (r) => {
        if (this.rooms.get(r.name) === r) this.rooms.delete(r.name);
      });
      this.rooms.set(name, room);
    }
    return room;
  }
}
