# Sourced by the benchmarks (expects $binary): makes a throw-away folder $work, removed at exit together with
# the service that `start_service [wrapper command...]` starts there on a free loopback port with its own
# database. start_service sets $server_pid and $url.

work=$(mktemp -d)
server_pid=""

stop_service() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_service EXIT

start_service() {
  "$@" "$binary" --listen 127.0.0.1:0 --db "$work/bench.db" >"$work/server.log" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 600); do
    grep -q '^listening on ' "$work/server.log" && break
    sleep 0.1
  done
  url=$(sed -n 's/^listening on \(http:[^ ]*\)$/\1/p' "$work/server.log")
  [[ -n "$url" ]] || { echo "the service did not start:" >&2; cat "$work/server.log" "$work/server.err" >&2; exit 1; }
}
