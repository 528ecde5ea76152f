#!/usr/bin/env bash
# The spine's figures from one run: start-up, idle memory and hang-up (C++),
# then requests per second with 10 keep-alive connections (wrk) for a static
# file and for a request refused by the guard.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
"$build/bench/spine_bench"

command -v wrk >/dev/null || { echo "wrk is not installed"; exit 1; }
out=$(mktemp)
env -u DISPLAY -u WAYLAND_DISPLAY HOME=/tmp/tovel-bench-home "$build/tovelmarro" > "$out" &
app=$!
trap 'kill $app 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.02; done
url=$(head -1 "$out")
host=${url#http://}; host=${host%%/*}
# An open event stream keeps the program alive during the run.
curl -sN -H "Host: $host" "${url}live" > /dev/null &
stream=$!
sleep 0.2
rps() { awk '/Requests\/sec/ {print $2}'; }
static=$(wrk -t2 -c10 -d5s -H "Host: $host" "${url}window.js" | rps)
refused=$(wrk -t2 -c10 -d5s -H "Host: localhost:${host#*:}" "${url}window.js" | rps)
kill $stream 2>/dev/null || true
awk -v s="$static" -v r="$refused" 'BEGIN {
  printf "static file, 10 keep-alive connections: %.0f requests/s, %.2f of the 50000 target\n", s, s / 50000
  printf "refused by the guard, 10 keep-alive connections: %.0f requests/s, %.2f of the 50000 target\n", r, r / 50000
}'
