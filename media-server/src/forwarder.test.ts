import { describe, expect, test } from "vitest";
import { LAYER_IDLE_MS, LayerForwarder, rankFromLayers } from "./forwarder";

const rank = rankFromLayers([
  { rid: "q", quality: 0 },
  { rid: "h", quality: 2 },
]);

function packet(layer: string, sequenceNumber: number, at: number, keyFrameStart = false, timestamp = sequenceNumber * 100) {
  return { layer, sequenceNumber, timestamp, keyFrameStart, at };
}

describe("LayerForwarder", () => {
  test("forwards nothing until the chosen layer starts a key frame", () => {
    const f = new LayerForwarder(rank);
    expect(f.push(packet("q", 10, 0))).toEqual({ wantKeyFrame: "q" });
    expect(f.push(packet("q", 11, 1, true)).forward).toEqual({ sequenceNumber: 11, timestamp: 1100 });
    expect(f.layer).toBe("q");
  });

  test("moves up to a better layer at its key frame, with no gap in sequence numbers", () => {
    const f = new LayerForwarder(rank);
    f.push(packet("q", 100, 0, true));
    f.push(packet("q", 101, 10));
    // The better layer appears: the current one keeps flowing while a key frame is asked for.
    expect(f.push(packet("h", 5000, 20))).toEqual({ wantKeyFrame: "h" });
    expect(f.push(packet("q", 102, 30))).toMatchObject({ forward: { sequenceNumber: 102 }, wantKeyFrame: "h" });
    const switched = f.push(packet("h", 5001, 40, true, 777));
    expect(switched.forward?.sequenceNumber).toBe(103);
    expect(switched.forward!.timestamp).toBeGreaterThan(10200);
    expect(f.push(packet("h", 5002, 50)).forward?.sequenceNumber).toBe(104);
    // Late packets of the old layer are dropped.
    expect(f.push(packet("q", 103, 60))).toEqual({});
  });

  test("falls back to a lower layer when the forwarded one goes quiet", () => {
    const f = new LayerForwarder(rank);
    f.push(packet("q", 1, 0));
    f.push(packet("h", 1, 0, true));
    expect(f.layer).toBe("h");
    const later = LAYER_IDLE_MS + 100;
    expect(f.push(packet("q", 2, later))).toEqual({ wantKeyFrame: "q" });
    expect(f.push(packet("q", 3, later + 1, true)).forward?.sequenceNumber).toBe(2);
    expect(f.layer).toBe("q");
  });

  test("wraps sequence numbers and timestamps around", () => {
    const f = new LayerForwarder(rank);
    f.push(packet("q", 65535, 0, true, 0xffffffff));
    const next = f.push(packet("q", 0, 1, false, 0));
    expect(next.forward).toEqual({ sequenceNumber: 0, timestamp: 0 });
  });

  test("a single-layer track passes through unchanged once a key frame came", () => {
    const f = new LayerForwarder(rankFromLayers([]));
    f.push(packet("", 7, 0, true));
    expect(f.push(packet("", 9, 1)).forward).toEqual({ sequenceNumber: 9, timestamp: 900 });
  });
});

describe("rankFromLayers", () => {
  test("uses the declared qualities, else q < h < f", () => {
    expect(["f", "q", "h"].sort((a, b) => rankFromLayers([])(a) - rankFromLayers([])(b))).toEqual(["q", "h", "f"]);
    expect(rank("h")).toBeGreaterThan(rank("q"));
  });
});
