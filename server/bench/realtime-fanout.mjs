#!/usr/bin/env node
// Realtime fan-out benchmark (not a test): 500 sockets join one topic of a fresh reference service,
// one of them broadcasts, and the delay from each send to its delivery at every other socket is measured.
// Prints p50, p99 and max. Target on the project's 2-core machines: p99 under 25 ms.
//
//   node server/bench/realtime-fanout.mjs [--clients 500] [--rounds 40] [--binary build/server/solva-server]
//
// Everything runs on loopback; the service and the sockets are stopped at the end, and the whole run is
// bounded in time.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { createInterface } from "node:readline";
import WebSocket from "ws";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, value, i, all) => (i % 2 === 0 ? [...pairs, [value.replace(/^--/, ""), all[i + 1]]] : pairs), []),
);
const clients = Number(args.clients ?? 500);
const rounds = Number(args.rounds ?? 40);
const binary = args.binary ?? "build/server/solva-server";
const topic = "realtime:presence:platform";
const deadline = setTimeout(() => {
  console.error("benchmark took longer than 120 s; stopping");
  process.exit(2);
}, 120_000);

const dataDir = await mkdtemp(join(tmpdir(), "solva-bench-"));
const service = spawn(binary, ["--listen", "127.0.0.1:0", "--db", join(dataDir, "solva.db")], { stdio: ["ignore", "pipe", "inherit"] });
const baseUrl = await new Promise((resolve, reject) => {
  createInterface({ input: service.stdout }).on("line", (line) => {
    const found = line.match(/listening on (http:\/\/\S+)/);
    if (found) resolve(found[1]);
  });
  service.on("exit", (code) => reject(new Error(`service exited (${code})`)));
});

async function post(path, body, token) {
  const response = await fetch(`${baseUrl}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return (await response.json()).data;
}

const sockets = [];
try {
  const signedUp = await post("/api/v1/auth/register", {
    email: "bench@example.com",
    username: "bench",
    display_name: "Bench",
    password: "correct horse battery",
  });
  const { token } = await post("/api/v1/realtime/token", {}, signedUp.access_token);
  const { realtime_public_key: apikey } = JSON.parse(await readFile(join(dataDir, "solva.db.secrets.json"), "utf8"));
  const url = `${baseUrl.replace("http", "ws")}/realtime/v1/websocket?apikey=${apikey}&vsn=2.0.0`;

  const delays = [];
  const sentAt = new Map();
  let received = 0;
  const connect = (index) =>
    new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      socket.on("error", reject);
      socket.on("open", () => socket.send(JSON.stringify(["1", "1", topic, "phx_join", { config: { broadcast: { self: false } }, access_token: token }])));
      socket.on("message", (data) => {
        const [, , , event, payload] = JSON.parse(data.toString());
        if (event === "phx_reply" && payload.status === "ok") resolve(socket);
        else if (event === "phx_reply") reject(new Error(`join ${index} refused: ${JSON.stringify(payload)}`));
        else if (event === "broadcast") {
          delays.push(performance.now() - sentAt.get(payload.payload.round));
          received += 1;
        }
      });
    });
  for (let start = 0; start < clients; start += 50) {
    sockets.push(...(await Promise.all(Array.from({ length: Math.min(50, clients - start) }, (_, i) => connect(start + i)))));
  }

  const sender = sockets[0];
  for (let round = 0; round < rounds; round += 1) {
    const expected = received + (clients - 1);
    sentAt.set(round, performance.now());
    sender.send(JSON.stringify(["1", String(round + 2), topic, "broadcast", { type: "broadcast", event: "bench", payload: { round } }]));
    const started = Date.now();
    while (received < expected && Date.now() - started < 5_000) await new Promise((r) => setTimeout(r, 1));
    await new Promise((r) => setTimeout(r, 20));
  }

  delays.sort((a, b) => a - b);
  const at = (q) => delays[Math.min(delays.length - 1, Math.floor(q * delays.length))];
  console.log(`clients ${clients}, broadcasts ${rounds}, deliveries ${delays.length} of ${rounds * (clients - 1)}`);
  console.log(`p50 ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${delays[delays.length - 1].toFixed(2)} ms`);
} finally {
  for (const socket of sockets) socket.terminate();
  service.kill("SIGTERM");
  await new Promise((r) => service.once("exit", r));
  await rm(dataDir, { recursive: true, force: true });
  clearTimeout(deadline);
}
