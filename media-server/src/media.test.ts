import { describe, expect, test } from "vitest";
import { isVp8KeyFrameStart } from "./vp8";
import { ACTIVE_LEVEL, SpeakerDetector, WINDOW_MS, sameSpeakers } from "./speakers";
import { candidateAddress, keepCandidates, mediaSections } from "./sdp";
import { readConfig } from "./config";

describe("isVp8KeyFrameStart", () => {
  test.each([
    { why: "a key frame start without extensions", bytes: [0x10, 0x00], key: true },
    { why: "an inter frame start", bytes: [0x10, 0x01], key: false },
    { why: "a key frame start with a 15-bit picture id and TL0PICIDX", bytes: [0x90, 0xc0, 0x80, 0x01, 0x05, 0x00], key: true },
    { why: "a key frame start with a 7-bit picture id", bytes: [0x90, 0x80, 0x01, 0x00], key: true },
    { why: "a continuation packet", bytes: [0x00, 0x00], key: false },
    { why: "a later partition", bytes: [0x11, 0x00], key: false },
    { why: "a truncated descriptor", bytes: [0x90, 0x80], key: false },
    { why: "an empty payload", bytes: [], key: false },
  ])("$why", ({ bytes, key }) => {
    expect(isVp8KeyFrameStart(Uint8Array.from(bytes))).toBe(key);
  });
});

describe("SpeakerDetector", () => {
  test("names loud participants, loudest first, and forgets them once quiet", () => {
    const d = new SpeakerDetector();
    for (let t = 0; t < WINDOW_MS; t += 20) {
      d.observe("loud", 10, t);
      d.observe("soft", ACTIVE_LEVEL, t);
      d.observe("silent", 127, t);
    }
    expect(d.speakers(WINDOW_MS).map((s) => s.sid)).toEqual(["loud", "soft"]);
    expect(d.speakers(WINDOW_MS)[0].level).toBeGreaterThan(0.3);
    expect(d.speakers(WINDOW_MS * 3)).toEqual([]);
  });

  test("a few loud packets among silence do not make a speaker", () => {
    const d = new SpeakerDetector();
    for (let t = 0; t < WINDOW_MS; t += 20) d.observe("click", t % 200 === 0 ? 5 : 127, t);
    expect(d.speakers(WINDOW_MS)).toEqual([]);
  });

  test("sameSpeakers compares order and membership", () => {
    expect(sameSpeakers([{ sid: "a", level: 1 }], [{ sid: "a", level: 0.2 }])).toBe(true);
    expect(sameSpeakers([{ sid: "a", level: 1 }], [])).toBe(false);
  });
});

describe("session description helpers", () => {
  const sdp = [
    "v=0",
    "m=audio 9 UDP/TLS/RTP/SAVPF 111",
    "a=mid:0",
    "a=sendonly",
    "a=msid:stream-1 track-audio",
    "a=candidate:1 1 udp 2122260223 192.168.1.5 50000 typ host",
    "a=candidate:2 1 udp 2122260223 127.0.0.1 50001 typ host",
    "m=video 0 UDP/TLS/RTP/SAVPF 96",
    "a=mid:1",
    "a=inactive",
    "m=video 9 UDP/TLS/RTP/SAVPF 96",
    "a=mid:2",
    "a=msid:- track-screen",
    "a=rid:q send",
    "a=rid:h send",
    "",
  ].join("\r\n");

  test("mediaSections reads mids, directions, track ids and rids", () => {
    expect(mediaSections(sdp)).toEqual([
      { kind: "audio", mid: "0", port: 9, direction: "sendonly", trackId: "track-audio", rids: [] },
      { kind: "video", mid: "1", port: 0, direction: "inactive", trackId: "", rids: [] },
      { kind: "video", mid: "2", port: 9, direction: "sendrecv", trackId: "track-screen", rids: ["q", "h"] },
    ]);
  });

  test("keepCandidates leaves only candidates on the given address", () => {
    const kept = keepCandidates(sdp, "127.0.0.1");
    expect(kept).toContain("127.0.0.1 50001");
    expect(kept).not.toContain("192.168.1.5");
    expect(candidateAddress("candidate:2 1 udp 1 10.0.0.2 9 typ host")).toBe("10.0.0.2");
    expect(candidateAddress("garbage")).toBe("");
  });
});

describe("readConfig", () => {
  const keys = { SOLVA_LIVEKIT_API_KEY: "k", SOLVA_LIVEKIT_API_SECRET: "s" };
  test.each([
    { args: [], result: { host: "127.0.0.1", port: 7880 } },
    { args: ["--listen", "127.0.0.1:0"], result: { host: "127.0.0.1", port: 0 } },
    { args: ["--listen=[::1]:9000"], result: { host: "::1", port: 9000 } },
  ])("accepts $args", ({ args, result }) => {
    expect(readConfig(args, keys)).toMatchObject({ ...result, apiKey: "k", apiSecret: "s" });
  });

  test.each([
    { args: ["--listen"], env: keys, error: /HOST:PORT/ },
    { args: ["--listen", "7880"], env: keys, error: /HOST:PORT/ },
    { args: ["--listen", "h:70000"], env: keys, error: /HOST:PORT/ },
    { args: ["--port", "1"], env: keys, error: /unknown option/ },
    { args: [], env: {}, error: /SOLVA_LIVEKIT_API_KEY/ },
  ])("refuses $args with a readable error", ({ args, env, error }) => {
    expect(() => readConfig(args, env)).toThrow(error);
  });
});
