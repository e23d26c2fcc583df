#!/usr/bin/env bash
# Counts the service's instructions per request under callgrind: a figure that stays put while other work
# shares the machine, unlike requests per second. Sets up one account, guild and channel holding 60 messages
# (as server/bench/run.sh leaves it), then counts N authorised message posts and N newest-page listings of
# 50 messages, each over kept-alive connections, and prints instructions per request for each.
#
#   server/bench/instructions.sh [requests per kind, default 2000]
#
# SOLVA_SERVER=path measures another build of the service (to compare two side by side);
# PROFILE_DIR=dir keeps the posts and listings profiles there for callgrind_annotate.
#
# Starts its own service on a free port with a throw-away database and stops it at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

requests="${1:-2000}"
binary="${SOLVA_SERVER:-build/server/solva-server}"
[[ -x "$binary" ]] || { echo "build first: $binary is missing" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }

source server/bench/service.sh
start_service valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out"

# Each dump holds the instructions counted since the one before; dumps are numbered callgrind.out.1, .2, ...
dumps=0
last=0
# Valgrind takes the dump command only while the service runs code, so a few unauthorised requests (a
# handful against thousands) wake it until the dump is written.
count() {
  callgrind_control -d "$server_pid" >/dev/null 2>&1 &
  dumps=$((dumps + 1))
  for _ in $(seq 300); do
    [[ -s "$work/callgrind.out.$dumps" ]] && grep -q '^totals:' "$work/callgrind.out.$dumps" && break
    curl -s -o /dev/null "$url/api/v1/auth/me" || true
    sleep 0.2
  done
  wait $!
  last=$(awk '/^totals:/ {print $2; exit}' "$work/callgrind.out.$dumps")
}

node --input-type=module - "$url" "$requests" "$work" <<'JS' &
import http from "node:http";
import { writeFile, readFile } from "node:fs/promises";
const [url, count, work] = process.argv.slice(2);
const agent = new http.Agent({ keepAlive: true, maxSockets: 8 });
const timer = setTimeout(() => { console.error("stopped after 600 s"); process.exit(2); }, 600_000);
function call(method, path, body, token) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const request = http.request(new URL(path, url), { method, agent, headers: {
      ...(data ? { "Content-Type": "application/json" } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    } }, (response) => {
      let text = "";
      response.on("data", (chunk) => (text += chunk)).on("end", () =>
        response.statusCode < 300 ? resolve(text ? JSON.parse(text) : null) : reject(new Error(`${method} ${path}: ${response.statusCode} ${text}`)));
    });
    request.on("error", reject);
    request.end(data);
  });
}
async function many(n, make) {
  let next = 0;
  await Promise.all(Array.from({ length: 8 }, async () => { while (next < n) { next++; await make(); } }));
}
async function step(name) {
  await writeFile(`${work}/step`, name);
  while ((await readFile(`${work}/step`, "utf8")).trim() !== "go") await new Promise((r) => setTimeout(r, 50));
}
const { data: session } = await call("POST", "/api/v1/auth/register",
  { email: "bench@example.com", username: "bench", display_name: "Bench", password: "bench-password" });
const token = session.access_token;
const { data: guild } = await call("POST", "/api/v1/guilds", { name: "Bench" }, token);
const { data: channels } = await call("GET", `/api/v1/guilds/${guild.id}/channels`, undefined, token);
const messages = `/api/v1/channels/${channels[0].id}/messages`;
const body = { body: "Mensagem de carga com um texto de tamanho comum para uma conversa." };
await many(60, () => call("POST", messages, body, token));
await many(20, () => call("GET", `${messages}?limit=50&latest=true`, undefined, token));
await step("posts");
await many(Number(count), () => call("POST", messages, body, token));
await step("listings");
await many(Number(count), () => call("GET", `${messages}?limit=50&latest=true`, undefined, token));
await step("done");
clearTimeout(timer);
agent.destroy();
JS
driver=$!

# The driver writes the name of the step it is about to take and waits for "go"; counters are read between.
wait_for() { for _ in $(seq 6000); do [[ "$(cat "$work/step" 2>/dev/null)" == "$1" ]] && return; sleep 0.1; done; exit 1; }
wait_for posts
count >/dev/null
printf go >"$work/step"
wait_for listings
count >/dev/null
posts=$last
printf go >"$work/step"
wait_for done
count >/dev/null
listings=$last
printf go >"$work/step"
wait "$driver"
if [[ -n "${PROFILE_DIR:-}" ]]; then
  mkdir -p "$PROFILE_DIR"
  cp "$work/callgrind.out.2" "$PROFILE_DIR/posts.callgrind"
  cp "$work/callgrind.out.3" "$PROFILE_DIR/listings.callgrind"
fi

echo "instructions per request under callgrind ($requests each, 8 kept-alive connections)"
printf '%-28s %10d\n' "message posts" $((posts / requests))
printf '%-28s %10d\n' "newest-page listings (50)" $((listings / requests))
