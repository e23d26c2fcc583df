import {
  ReceiverEstimatedMaxBitrate,
  RtcpPayloadSpecificFeedback,
  RtpPacket,
  type RTCRtpReceiver, type RTCRtpSender, type RTCRtpTransceiver } from "werift";
import { TrackInfo, TrackType } from "@livekit/protocol";
import { LayerForwarder, rankFromLayers } from "./forwarder";
import { isVp8KeyFrameStart } from "./vp8";

/** Key-frame requests to one publisher layer are sent at most this often. */
const KEY_FRAME_REQUEST_GAP_MS = 300;

/**
 * The bandwidth the server reports to video publishers (20 Mbit/s as 156250 << 7). Everything runs on one
 * machine, so the link is never the limit; without an estimate browsers hold back their upper simulcast layers.
 */
const ESTIMATE = { brMantissa: 156_250, brExp: 7 };
const ESTIMATE_EVERY_MS = 1000;

/** One subscriber's copy of a published track: a send-only transceiver on its subscriber connection. */
export interface DownTrack {
  transceiver: RTCRtpTransceiver;
  sender: RTCRtpSender;
}

/**
 * A track a participant publishes: receives its RTP (one stream, or one per simulcast layer),
 * picks what to forward and sends it to every subscriber's down track.
 */
export class PublishedTrack {
  readonly downTracks = new Set<DownTrack>();
  private readonly forwarder: LayerForwarder | undefined;
  private readonly ssrcByLayer = new Map<string, number>();
  private readonly lastKeyFrameRequest = new Map<string, number>();
  private receiver: RTCRtpReceiver | undefined;
  private estimateTimer: NodeJS.Timeout | undefined;
  /** Packets forwarded, for the benchmark's figures. */
  packetsForwarded = 0;

  constructor(
    readonly info: TrackInfo,
    readonly cid: string,
    /** Called with each audio packet's RFC 6464 level. */
    private readonly onAudioLevel: (level: number) => void,
  ) {
    if (info.type === TrackType.VIDEO) this.forwarder = new LayerForwarder(rankFromLayers(info.layers));
  }

  get sid() {
    return this.info.sid;
  }

  get isVideo() {
    return this.info.type === TrackType.VIDEO;
  }

  /** Starts receiving from the publisher's transceiver. */
  bind(transceiver: RTCRtpTransceiver) {
    this.receiver = transceiver.receiver;
    const layered = transceiver.receiver.tracks.filter((t) => t.rid);
    const sources = layered.length > 0 ? layered : [transceiver.receiver.track];
    for (const source of sources) {
      const layer = source.rid ?? "";
      source.onReceiveRtp.subscribe((packet, extensions) => {
        this.ssrcByLayer.set(layer, packet.header.ssrc);
        const level = extensions?.["urn:ietf:params:rtp-hdrext:ssrc-audio-level"] as { level?: number } | undefined;
        if (level && typeof level.level === "number" && !this.info.muted) this.onAudioLevel(level.level);
        this.onRtp(packet, layer);
      });
    }
    if (this.isVideo) this.estimateTimer = setInterval(() => this.sendEstimate(), ESTIMATE_EVERY_MS);
  }

  private sendEstimate() {
    const receiver = this.receiver;
    const ssrcs = [...this.ssrcByLayer.values()];
    if (!receiver || ssrcs.length === 0) return;
    const remb = new ReceiverEstimatedMaxBitrate({
      senderSsrc: receiver.rtcpSsrc,
      mediaSsrc: 0,
      ssrcNum: ssrcs.length,
      ssrcFeedbacks: ssrcs,
      ...ESTIMATE,
    });
    void receiver.dtlsTransport.sendRtcp([new RtcpPayloadSpecificFeedback({ feedback: remb })]).catch(() => {});
  }

  /** Stops receiving: no more estimates or forwarding. */
  close() {
    clearInterval(this.estimateTimer);
    this.downTracks.clear();
  }

  private onRtp(packet: RtpPacket, layer: string) {
    let header = packet.header;
    if (this.forwarder) {
      const decision = this.forwarder.push({
        layer,
        sequenceNumber: header.sequenceNumber,
        timestamp: header.timestamp,
        keyFrameStart: isVp8KeyFrameStart(packet.payload),
        at: Date.now(),
      });
      if (decision.wantKeyFrame !== undefined) this.requestKeyFrame(decision.wantKeyFrame);
      if (!decision.forward) return;
      header = Object.assign(Object.create(Object.getPrototypeOf(header)), header, decision.forward);
    }
    if (this.downTracks.size === 0) return;
    // Header extension ids belong to the publisher's connection: subscribers get their own.
    const copy = new RtpPacket(Object.assign(Object.create(Object.getPrototypeOf(header)), header, { extensions: [], extension: false }), packet.payload);
    const bytes = copy.serialize();
    for (const down of this.downTracks) {
      this.packetsForwarded++;
      void down.sender.sendRtp(bytes).catch(() => {});
    }
  }

  /** Asks the publisher for a key frame on `layer`, or on the layer being forwarded. */
  requestKeyFrame(layer = this.forwarder?.layer) {
    if (!this.receiver || !this.isVideo) return;
    const targets = layer === undefined ? [...this.ssrcByLayer.keys()] : [layer];
    const now = Date.now();
    for (const target of targets) {
      const ssrc = this.ssrcByLayer.get(target);
      if (ssrc === undefined) continue;
      if (now - (this.lastKeyFrameRequest.get(target) ?? 0) < KEY_FRAME_REQUEST_GAP_MS) continue;
      this.lastKeyFrameRequest.set(target, now);
      void this.receiver.sendRtcpPLI(ssrc).catch(() => {});
    }
  }
}
