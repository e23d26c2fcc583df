// Benchmark of the development media server: one 1080p screen-share publisher (the unmodified livekit-client
// in headless Chromium, a canvas at 10 frames per second as the app's broadcasts are) and N subscribers for
// a fixed time. Reports the server's CPU and memory and the video frames each subscriber received.
// Subscribers are lightweight protocol clients (werift in this process) so that the machine's two cores
// measure the server, not ten browsers decoding video; they count complete frames (RTP marker bits).
//
// Usage: node --import tsx scripts/bench-media.ts [--seconds 60] [--subscribers 10]
import { readFile } from "node:fs/promises";
import WebSocket from "ws";
import { RTCIceCandidate, RTCPeerConnection } from "werift";
import { SignalRequest, SignalResponse, SignalTarget, TrickleRequest, SessionDescription } from "@livekit/protocol";
import { openBrowser } from "../e2e/support/browser";
import { mintToken, startMediaPageServer, startMediaServer, type MediaServer } from "../e2e/support/mediaServer";

const option = (name: string, fallback: number) => {
  const at = process.argv.indexOf(`--${name}`);
  const value = at >= 0 ? Number(process.argv[at + 1]) : fallback;
  if (!Number.isFinite(value) || value <= 0) throw new Error(`--${name} needs a positive number`);
  return value;
};
const seconds = option("seconds", 60);
const subscriberCount = option("subscribers", 10);
const ROOM = "s:bench";

interface Subscriber {
  identity: string;
  state(): string;
  frames: number;
  width: number;
  close(): void;
}

/** A subscribe-only participant: answers the server's offers and counts the frames of the video it gets. */
async function subscribe(server: MediaServer, identity: string): Promise<Subscriber> {
  const token = await mintToken(server, identity, ROOM, { canPublish: false, canPublishData: false });
  const socket = new WebSocket(`${server.url}/rtc?access_token=${token}&auto_subscribe=1&protocol=16`);
  const pc = new RTCPeerConnection({
    iceUseIpv6: false,
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
    iceAdditionalHostAddresses: ["127.0.0.1"],
  });
  let tracks = 0;
  const result: Subscriber = {
    identity,
    state: () => `${pc.connectionState}, ICE ${pc.iceConnectionState}, ${tracks} video track(s)`,
    frames: 0,
    width: 0,
    close() {
      clearInterval(pinger);
      socket.close();
      void pc.close();
    },
  };
  const send = (message: SignalRequest["message"]) => socket.send(new SignalRequest({ message }).toBinary());
  pc.onIceCandidate.subscribe((candidate) => {
    if (candidate?.candidate.includes(" 127.0.0.1 ")) {
      send({ case: "trickle", value: new TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target: SignalTarget.SUBSCRIBER }) });
    }
  });
  pc.onTrack.subscribe((track) => {
    if (track.kind !== "video") return;
    tracks++;
    // A frame counts once, however often its last packet arrives (retransmissions repeat it).
    const seen = new Set<number>();
    track.onReceiveRtp.subscribe((rtp) => {
      if (!rtp.header.marker || seen.has(rtp.header.timestamp)) return;
      seen.add(rtp.header.timestamp);
      if (seen.size > 4096) seen.delete(seen.values().next().value!);
      result.frames++;
    });
  });
  let queue = Promise.resolve();
  socket.on("message", (data: Buffer) => {
    const message = SignalResponse.fromBinary(new Uint8Array(data)).message;
    queue = queue.then(async () => {
      if (message.case === "offer") {
        await pc.setRemoteDescription({ type: "offer", sdp: message.value.sdp });
        const answer = await pc.createAnswer();
        await pc.setLocalDescription(answer);
        // Only loopback candidates: the server is never sent toward another address of this machine.
        const sdp = pc.localDescription!.sdp.split("\r\n").filter((l) => !l.startsWith("a=candidate:") || l.includes(" 127.0.0.1 ")).join("\r\n");
        send({ case: "answer", value: new SessionDescription({ type: "answer", sdp, id: message.value.id }) });
      } else if (message.case === "trickle" && message.value.target === SignalTarget.SUBSCRIBER && pc.remoteDescription) {
        await pc.addIceCandidate(new RTCIceCandidate(JSON.parse(message.value.candidateInit)));
      }
    });
  });
  const pinger = setInterval(() => send({ case: "ping", value: BigInt(Date.now()) }), 5000);
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  return result;
}

/** CPU seconds (user + system) and resident memory in MiB of a process, from /proc. */
async function usage(pid: number): Promise<{ cpu: number; rssMiB: number }> {
  const stat = (await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1].split(" ");
  const ticks = Number(stat[11]) + Number(stat[12]); // utime, stime
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const rssKiB = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
  return { cpu: ticks / 100, rssMiB: rssKiB / 1024 };
}

const server = await startMediaServer();
const pages = await startMediaPageServer();
const browser = await openBrowser();
const subscribers: Subscriber[] = [];
try {
  await browser.page.goto(pages.url);
  const call = (name: string, ...args: unknown[]) =>
    browser.page.evaluate(({ name, args }) => (window as any).harness[name](...args), { name, args });
  await call("connect", server.url, await mintToken(server, "publisher", ROOM));
  await call("publishCanvasScreen", 1920, 1080);
  for (let i = 0; i < subscriberCount; i++) subscribers.push(await subscribe(server, `viewer-${i}`));
  // Let every subscriber connect and get its first key frame before measuring.
  await new Promise((r) => setTimeout(r, 5000));

  const sentBefore = (await call("screenFramesSent")) as Record<string, { frames: number }>;
  const framesBefore = subscribers.map((s) => s.frames);
  const start = await usage(server.pid);
  const startedAt = Date.now();
  const rss: number[] = [];
  while (Date.now() - startedAt < seconds * 1000) {
    await new Promise((r) => setTimeout(r, 1000));
    rss.push((await usage(server.pid)).rssMiB);
  }
  const end = await usage(server.pid);
  const elapsed = (Date.now() - startedAt) / 1000;
  const delivered = subscribers.map((s, i) => s.frames - framesBefore[i]).sort((a, b) => a - b);
  const sentAfter = (await call("screenFramesSent")) as Record<string, { frames: number; width: number; height: number }>;
  const sent = Object.fromEntries(
    Object.entries(sentAfter).map(([rid, layer]) => [rid || "-", `${layer.frames - (sentBefore[rid]?.frames ?? 0)} frames at ${layer.width}x${layer.height}`]),
  );

  for (const s of subscribers) if (s.frames === 0) console.log(`${s.identity} received no frame (connection ${s.state()})`);
  if (delivered[0] === 0) console.log(`server log:\n${server.output().slice(-2000)}`);
  console.log(`media server benchmark: 1 publisher (1920x1080 canvas screen share, 10 fps), ${subscriberCount} subscribers, ${elapsed.toFixed(1)} s`);
  console.log(`publisher sent per layer: ${JSON.stringify(sent)}`);
  console.log(`server CPU: ${(((end.cpu - start.cpu) / elapsed) * 100).toFixed(1)}% of one core (${(end.cpu - start.cpu).toFixed(1)} CPU s)`);
  console.log(`server memory (RSS): start ${start.rssMiB.toFixed(0)} MiB, peak ${Math.max(...rss).toFixed(0)} MiB, end ${end.rssMiB.toFixed(0)} MiB`);
  console.log(
    `frames delivered per subscriber: min ${delivered[0]}, median ${delivered[Math.floor(delivered.length / 2)]}, max ${delivered[delivered.length - 1]} (${(delivered[0] / elapsed).toFixed(1)} to ${(delivered[delivered.length - 1] / elapsed).toFixed(1)} fps)`,
  );
} finally {
  for (const s of subscribers) s.close();
  await browser.close();
  await pages.stop();
  await server.stop();
}
