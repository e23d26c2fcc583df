#!/usr/bin/env bash
# Drives a running reference service with wrk over loopback: authorised message posts, then newest-page
# listings, each with 50 concurrent connections, and prints requests/s and the 99th-percentile latency.
# Starts its own service on a free port with a throw-away database and stops it at the end.
#
#   server/bench/run.sh [seconds per run, default 10]
#
# SOLVA_SERVER=path measures another build of the service (compare two builds side by side in one sitting).
#
# Targets on a 2-core machine: ≥ 3000 posts/s and ≥ 10000 listings/s, p99 under 20 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."

duration="${1:-10}"
connections=50
threads=2
binary="${SOLVA_SERVER:-build/server/solva-server}"
[[ -x "$binary" ]] || { echo "build first: $binary is missing" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/deps installs it)" >&2; exit 1; }

source server/bench/service.sh
start_service

json() { node -e "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>console.log(eval('JSON.parse(s)'+process.argv[1])))" "$1"; }
token=$(curl -sf "$url/api/v1/auth/register" -H 'Content-Type: application/json' \
  -d '{"email":"bench@example.com","username":"bench","display_name":"Bench","password":"bench-password"}' |
  json '.data.access_token')
guild=$(curl -sf "$url/api/v1/guilds" -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"name":"Bench"}' | json '.data.id')
channel=$(curl -sf "$url/api/v1/guilds/$guild/channels" -H "Authorization: Bearer $token" | json '.data[0].id')

cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"body":"Mensagem de carga com um texto de tamanho comum para uma conversa."}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer $token"
LUA
cat >"$work/list.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
LUA

report() {
  local name=$1 output=$2
  local rps p99 non2xx
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$output")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$output")
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$output")
  printf '%-28s %10s req/s   p99 %8s%s\n' "$name" "$rps" "$p99" "${non2xx:+   non-2xx answers: $non2xx}"
}

echo "reference service at $url, $connections connections, $threads wrk threads, ${duration}s per run"
posts=$(timeout $((duration + 30)) wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$work/post.lua" \
  "$url/api/v1/channels/$channel/messages")
report "message posts" "$posts"
listings=$(timeout $((duration + 30)) wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$work/list.lua" \
  "$url/api/v1/channels/$channel/messages?limit=50&latest=true")
report "newest-page listings (50)" "$listings"
