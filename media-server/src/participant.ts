import type { RTCDataChannel, RTCPeerConnection } from "werift";
import { RTCIceCandidate } from "werift";
import {
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  SignalResponse,
  SignalTarget,
  TrickleRequest,
  SessionDescription,
  type TrackInfo,
} from "@livekit/protocol";
import type { Grant } from "./token";
import { createPeerConnection } from "./peer";
import { candidateAddress, keepCandidates } from "./sdp";
import type { DownTrack, PublishedTrack } from "./track";

export type SignalMessage = SignalResponse["message"];

/** How a participant's signalling connection is reached: send a message, or end it. */
export interface SignalLink {
  send(message: SignalMessage): void;
  close(code: number, reason: string): void;
}

/** Largest number of reliable data packets held for a channel that is not open yet. */
const MAX_QUEUED_DATA = 256;

/**
 * One participant: its grant, its two peer connections (the publisher one the client offers,
 * the subscriber one the server offers), its published tracks and its subscriptions.
 */
export class Participant {
  readonly joinedAt = BigInt(Math.floor(Date.now() / 1000));
  state = ParticipantInfo_State.JOINED;
  version = 1;
  readonly published = new Map<string, PublishedTrack>();
  /** Tracks announced with AddTrackRequest whose media has not been offered yet, by client track id. */
  readonly pendingTracks = new Map<string, TrackInfo>();
  /** Published tracks by the mid of their section in the publisher connection. */
  readonly publishedByMid = new Map<string, PublishedTrack>();
  /** Track sid → this participant's down track of it. */
  readonly subscriptions = new Map<string, DownTrack>();
  readonly publisher: RTCPeerConnection;
  readonly subscriber: RTCPeerConnection;
  private readonly channels: Record<"reliable" | "lossy", RTCDataChannel>;
  private readonly queued: Buffer[] = [];
  private offerInFlight = false;
  private offerWanted = false;
  private offerId = 0;
  closed = false;
  lastPing = Date.now();

  constructor(
    readonly sid: string,
    readonly grant: Grant,
    readonly autoSubscribe: boolean,
    readonly link: SignalLink,
    private readonly address: string,
  ) {
    this.publisher = createPeerConnection(address);
    this.subscriber = createPeerConnection(address);
    this.channels = {
      reliable: this.subscriber.createDataChannel("_reliable", { ordered: true }),
      lossy: this.subscriber.createDataChannel("_lossy", { ordered: false, maxRetransmits: 0 }),
    };
    this.channels.reliable.stateChanged.subscribe((state) => {
      if (state === "open") for (const bytes of this.queued.splice(0)) this.channels.reliable.send(bytes);
    });
    this.trickleFrom(this.publisher, SignalTarget.PUBLISHER);
    this.trickleFrom(this.subscriber, SignalTarget.SUBSCRIBER);
  }

  get identity() {
    return this.grant.identity;
  }

  /** What other participants (and this one) are told about this participant. */
  info(): ParticipantInfo {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.grant.identity,
      name: this.grant.name,
      metadata: this.grant.metadata,
      attributes: this.grant.attributes,
      state: this.state,
      joinedAt: this.joinedAt,
      joinedAtMs: this.joinedAt * 1000n,
      version: this.version,
      isPublisher: this.published.size > 0,
      permission: new ParticipantPermission({
        canSubscribe: this.grant.canSubscribe,
        canPublish: this.grant.canPublish,
        canPublishData: this.grant.canPublishData,
        hidden: this.grant.hidden,
      }),
      tracks: [...this.published.values()].map((t) => t.info),
    });
  }

  /** Marks a change others must hear about (their copies are ordered by version). */
  touch() {
    this.version++;
  }

  send(message: SignalMessage) {
    if (!this.closed) this.link.send(message);
  }

  /** Candidates found before the connection's first description went out to the client: sent right after it. */
  private readonly held = new Map<SignalTarget, SignalMessage[] | undefined>([
    [SignalTarget.PUBLISHER, []],
    [SignalTarget.SUBSCRIBER, []],
  ]);

  private release(target: SignalTarget) {
    const held = this.held.get(target) ?? [];
    this.held.set(target, undefined);
    for (const message of held) this.send(message);
  }

  private trickleFrom(pc: RTCPeerConnection, target: SignalTarget) {
    pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate || candidateAddress(candidate.candidate) !== this.address) return;
      const message: SignalMessage = {
        case: "trickle",
        value: new TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target }),
      };
      // A client cannot use a candidate of a connection it has no description of yet.
      const held = this.held.get(target);
      if (held) held.push(message);
      else this.send(message);
    });
  }

  /** Applies a candidate the client sent for one of its connections. */
  async addRemoteCandidate(request: TrickleRequest) {
    const init = JSON.parse(request.candidateInit) as { candidate?: string; sdpMid?: string; sdpMLineIndex?: number };
    // Media stays on the one address the server offers: other addresses of the client are never tried.
    if (!init.candidate || candidateAddress(init.candidate) !== this.address) return;
    const pc = request.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
    await pc.addIceCandidate(new RTCIceCandidate(init));
  }

  /** Answers an offer of the publisher connection. */
  async answerPublisher(offer: SessionDescription): Promise<void> {
    await this.publisher.setRemoteDescription({ type: "offer", sdp: keepCandidates(offer.sdp, this.address) });
    const answer = await this.publisher.createAnswer();
    await this.publisher.setLocalDescription(answer);
    const sdp = keepCandidates(this.publisher.localDescription?.sdp ?? answer.sdp, this.address);
    this.send({ case: "answer", value: new SessionDescription({ type: "answer", sdp, id: offer.id }) });
    this.release(SignalTarget.PUBLISHER);
  }

  /** Sends a new subscriber offer now, or once the one in flight is answered. */
  async negotiateSubscriber(): Promise<void> {
    if (this.closed) return;
    if (this.offerInFlight) {
      this.offerWanted = true;
      return;
    }
    this.offerInFlight = true;
    this.offerWanted = false;
    const offer = await this.subscriber.createOffer();
    await this.subscriber.setLocalDescription(offer);
    const sdp = keepCandidates(this.subscriber.localDescription?.sdp ?? offer.sdp, this.address);
    this.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp, id: ++this.offerId }) });
    this.release(SignalTarget.SUBSCRIBER);
  }

  /** Applies the client's answer to the last subscriber offer; returns whether it was expected. */
  async acceptSubscriberAnswer(answer: SessionDescription): Promise<boolean> {
    if (!this.offerInFlight) return false;
    await this.subscriber.setRemoteDescription({ type: "answer", sdp: keepCandidates(answer.sdp, this.address) });
    this.offerInFlight = false;
    if (this.offerWanted) await this.negotiateSubscriber();
    return true;
  }

  /** Sends an encoded data packet on this participant's subscriber channel of that kind. */
  sendData(kind: "reliable" | "lossy", bytes: Buffer) {
    const channel = this.channels[kind];
    if (channel.readyState === "open") channel.send(bytes);
    else if (kind === "reliable" && channel.readyState === "connecting" && this.queued.length < MAX_QUEUED_DATA) {
      this.queued.push(bytes);
    }
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    this.state = ParticipantInfo_State.DISCONNECTED;
    await Promise.allSettled([this.publisher.close(), this.subscriber.close()]);
  }
}
