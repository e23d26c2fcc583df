/**
 * Chooses which simulcast layer of a published video reaches subscribers, and rewrites sequence numbers
 * and timestamps so that subscribers see one continuous stream across layer switches.
 * Pure logic: the caller feeds packets with their arrival time and sends what comes out.
 */

export interface InboundPacket {
  /** The simulcast layer's rid ("" when the track has a single layer). */
  layer: string;
  sequenceNumber: number;
  timestamp: number;
  keyFrameStart: boolean;
  /** Arrival time in milliseconds. */
  at: number;
}

export interface Rewritten {
  sequenceNumber: number;
  timestamp: number;
}

/** A layer that sent nothing for this long no longer counts as available. */
export const LAYER_IDLE_MS = 1500;
/** Added to the timestamp at a layer switch (one frame at 90 kHz and 30 fps). */
const SWITCH_TIMESTAMP_STEP = 3000;

const u16 = (n: number) => ((n % 0x10000) + 0x10000) % 0x10000;
const u32 = (n: number) => ((n % 0x100000000) + 0x100000000) % 0x100000000;

export class LayerForwarder {
  private lastSeen = new Map<string, number>();
  private current: string | undefined;
  private seqOffset = 0;
  private tsOffset = 0;
  private lastOut: Rewritten | undefined;
  /** Highest sequence number forwarded from the current layer, to place the next switch after it. */
  private highestIn: number | undefined;

  /** @param rank orders the layers from worst to best (e.g. ["q", "h", "f"]). */
  constructor(private readonly rank: (layer: string) => number) {}

  /** The layer being forwarded, if any. */
  get layer(): string | undefined {
    return this.current;
  }

  /** The best layer that has been sending recently. */
  target(now: number): string | undefined {
    let best: string | undefined;
    for (const [layer, seen] of this.lastSeen) {
      if (now - seen > LAYER_IDLE_MS) continue;
      if (best === undefined || this.rank(layer) > this.rank(best)) best = layer;
    }
    return best;
  }

  /**
   * Feeds one packet. Returns the rewritten numbers when it is to be forwarded, else undefined.
   * `wantKeyFrame` is set when the caller should ask the publisher for a key frame on `layer`.
   */
  push(packet: InboundPacket): { forward?: Rewritten; wantKeyFrame?: string } {
    this.lastSeen.set(packet.layer, packet.at);
    const target = this.target(packet.at);
    if (packet.layer !== this.current) {
      if (packet.layer !== target) return {};
      if (!packet.keyFrameStart) return { wantKeyFrame: target };
      this.switchTo(packet);
    }
    const forward = {
      sequenceNumber: u16(packet.sequenceNumber + this.seqOffset),
      timestamp: u32(packet.timestamp + this.tsOffset),
    };
    if (this.highestIn === undefined || u16(packet.sequenceNumber - this.highestIn) < 0x8000) {
      this.highestIn = packet.sequenceNumber;
      this.lastOut = forward;
    }
    return target !== this.current && target !== undefined ? { forward, wantKeyFrame: target } : { forward };
  }

  private switchTo(packet: InboundPacket) {
    if (this.lastOut) {
      this.seqOffset = u16(this.lastOut.sequenceNumber + 1 - packet.sequenceNumber);
      this.tsOffset = u32(this.lastOut.timestamp + SWITCH_TIMESTAMP_STEP - packet.timestamp);
    }
    this.current = packet.layer;
    this.highestIn = undefined;
  }
}

/** Ranks rids: the quality the publisher declared for it, else q < h < f. */
export function rankFromLayers(layers: { rid: string; quality: number }[]): (layer: string) => number {
  const declared = new Map(layers.filter((l) => l.rid).map((l) => [l.rid, l.quality]));
  const fallback = ["q", "h", "f"];
  return (layer) => declared.get(layer) ?? fallback.indexOf(layer);
}
