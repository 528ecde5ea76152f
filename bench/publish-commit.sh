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
  [[ -n "${live:-}" ]] && kill "$live" 2>/dev/null || true
  [[ -n "${program:-}" ]] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null || true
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
  local id=$1 began
  local body="{\"id\":\"$id\",\"dir\":\"45\",\"mode\":\"dog\",\"account\":\"dogwriter\",\"text\":\"첫 문단\\n\\n둘째 문단\",\"postedAt\":$(( $(date +%s) * 1000 - 600000 )),\"retry\":0}"
  began=$(date +%s%N)
  curl -sN -H "Host: $host" -H "Origin: http://$host" -H 'Content-Type: application/json' -d "$body" "${start}publish" |
    while IFS= read -r line; do
      state=$(node -e "console.log(JSON.parse(process.argv[1]).state)" "$line")
      echo "  $(( ($(date +%s%N) - began) / 1000000 )) ms  $state"
    done
}
echo "publish 1 (starts the browser):"; publish 3001
for id in $(seq 3002 3009); do echo "publish $((id - 3000)) (warm):"; publish "$id"; done
