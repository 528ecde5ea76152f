#!/usr/bin/env bash
# Time from pressing publish to the `committing` event with a warm dedicated
# browser: the real program against the fake portal and answer pages, the
# stand-in browser (headless without a display). The first publish starts
# and warms the browser; the next ones are timed.
#
#   bash bench/publish-commit.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d /tmp/tovel-bench-publish-XXXXXX)
cleanup() {
  # Closing the last page ends the program the normal way, which closes the
  # dedicated browser too.
  [[ -n "${live:-}" ]] && kill "$live" 2>/dev/null || true
  if [[ -n "${program:-}" ]]; then
    for _ in $(seq 150); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill "$program" 2>/dev/null || true
  fi
  [[ -n "${site:-}" ]] && kill "$site" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

coproc SITE { exec node tests/fakes/portal.mjs "$work/site"; }
site=$SITE_PID
read -r ready <&"${SITE[0]}"
https=$(node -e "console.log(JSON.parse(process.argv[1]).https)" "$ready")
control=$(node -e "console.log(JSON.parse(process.argv[1]).control)" "$ready")
export TOVELMARRO_CA_FILE=$(node -e "console.log(JSON.parse(process.argv[1]).ca)" "$ready")
export TOVELMARRO_CONNECT_TO="www.naver.com:443:127.0.0.1:$https,nid.naver.com:443:127.0.0.1:$https,kin.naver.com:443:127.0.0.1:$https,m.kin.naver.com:443:127.0.0.1:$https"
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache PATH=$PWD/tests/support:$PATH
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME/TovelMarro"
echo '{"account":"dogwriter","intro":"인사"}' > "$XDG_CONFIG_HOME/TovelMarro/profile.json"
curl -s -X POST "http://127.0.0.1:$control/scenario" -d '{"loggedIn":"dogwriter"}' >/dev/null

coproc PROGRAM { exec "$build/tovelmarro"; }
program=$PROGRAM_PID
read -r start <&"${PROGRAM[0]}"
host=${start#http://}; host=${host%%/*}
curl -sN -H "Host: $host" "${start}live" >/dev/null &
live=$!

publish() {
  # Timed inside one node process so that the reader adds nothing per line.
  node -e '
    const http = require("node:http");
    const [start, host, id] = process.argv.slice(1);
    const body = JSON.stringify({ id, dir: "45", mode: "dog", account: "dogwriter", text: "첫 문단\n\n둘째 문단",
      postedAt: Date.now() - 600000, retry: 0 });
    const began = process.hrtime.bigint();
    const req = http.request(start + "publish", { method: "POST", headers: { Host: host, Origin: "http://" + host,
      "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) } }, (res) => {
      let buffer = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => {
        buffer += chunk;
        for (let at = buffer.indexOf("\n"); at >= 0; at = buffer.indexOf("\n")) {
          const ms = Number(process.hrtime.bigint() - began) / 1e6;
          console.log("  " + ms.toFixed(0) + " ms  " + JSON.parse(buffer.slice(0, at)).state);
          buffer = buffer.slice(at + 1);
        }
      });
    });
    req.end(body);
  ' "$start" "$host" "$1"
}
echo "publish 1 (starts the browser):"; publish 3001
for id in $(seq 3002 3009); do echo "publish $((id - 3000)) (warm):"; publish "$id"; done
