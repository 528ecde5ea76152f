#!/usr/bin/env bash
# The application window end to end, with real Chromium under Xvfb:
# the program opens an app-mode window on its start address, recognises the
# window by its title tag, the page drops the tag once told, and closing the
# window ends the program with status 0 within a second.
set -euo pipefail
bin=${1:?usage: window_e2e.sh path/to/tovelmarro}
for tool in Xvfb xdotool /usr/bin/chromium; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

work=$(mktemp -d /tmp/tovel-e2e-XXXXXX)
xvfb_pid=""; app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
  pkill -9 -f "$work/profile" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A stand-in browser first on PATH: records the program's own arguments, then
# runs Chromium with what this machine needs (root, no GPU, closed network).
mkdir -p "$work/bin" "$work/home"
cat > "$work/bin/chromium" <<STANDIN
#!/usr/bin/env bash
printf '%s\n' "\$@" > "$work/args"
exec /usr/bin/chromium --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --no-first-run --disable-dev-shm-usage \
  --user-data-dir="$work/profile" "\$@"
STANDIN
chmod +x "$work/bin/chromium"

exec 3> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/displayfd")"

PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  "$bin" > "$work/out" 2> "$work/err" &
app_pid=$!

fail() { echo "FAIL: $*"; echo "--- stderr"; cat "$work/err"; exit 1; }

# The browser gets exactly the two arguments.
for _ in $(seq 100); do [ -s "$work/args" ] && break; sleep 0.05; done
[ -s "$work/args" ] || fail "browser not started"
mapfile -t args < "$work/args"
[ "${#args[@]}" -eq 2 ] || fail "expected 2 arguments, got: ${args[*]}"
[[ "${args[0]}" =~ ^--app=http://127\.0\.0\.1:([0-9]+)/[0-9a-f]{48}/$ ]] || fail "bad app argument: ${args[0]}"
port=${BASH_REMATCH[1]}
[ "${args[1]}" = "--window-size=1210,850" ] || fail "bad size argument: ${args[1]}"

# The window appears with its tag, then the page drops the tag on "ready";
# well before the page's own 4 s fallback.
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name "\[Tovel-$port\]" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "no window titled with [Tovel-$port]"
seen=$(date +%s%N)
title=""
for _ in $(seq 200); do
  title=$(xdotool getwindowname "$window" 2>/dev/null || true)
  [[ "$title" != *"[Tovel-"* && -n "$title" ]] && break
  sleep 0.02
done
dropped=$(date +%s%N)
[ "$title" = "지식iN 질문 · 답변 1.18" ] || fail "title still '$title'"
drop_ms=$(( (dropped - seen) / 1000000 ))
[ "$drop_ms" -lt 3500 ] || fail "tag dropped only after ${drop_ms} ms (the fallback, not ready)"
echo "window found; tag dropped ${drop_ms} ms after the window appeared"

# Closing the window ends the program.
browser_pid=$(pgrep -f -o -- "--user-data-dir=$work/profile") || fail "browser process not found"
closed=$(date +%s%N)
kill -TERM "$browser_pid"
status=""
for _ in $(seq 300); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && status=0 || status=$?
    break
  fi
  sleep 0.01
done
ended=$(date +%s%N)
app_pid=""
[ "$status" = "0" ] || fail "program did not end with status 0 (status '$status')"
end_ms=$(( (ended - closed) / 1000000 ))
echo "program ended with status 0, ${end_ms} ms after the window was closed"
[ "$end_ms" -lt 1000 ] || fail "took ${end_ms} ms"
echo "window_e2e: 1 passed, 0 failed"
