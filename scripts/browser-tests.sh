#!/usr/bin/env bash
# Runs the page's browser tests (tests/browser/*.test.mjs): real Chromium
# driven by Playwright against the real program. The program must be built
# first (scripts/build.sh); TOVELMARRO_BIN names another build.
set -euo pipefail
cd "$(dirname "$0")/.."

shopt -s nullglob
tests=(tests/browser/*.test.mjs)
if [ ${#tests[@]} -eq 0 ]; then
  echo "browser tests: none in tests/browser yet, nothing to run"
  exit 0
fi

export TOVELMARRO_BIN="${TOVELMARRO_BIN:-build/tovelmarro}"
if [ ! -x "$TOVELMARRO_BIN" ]; then
  echo "browser tests: $TOVELMARRO_BIN is not built; run scripts/build.sh first" >&2
  exit 1
fi

# One test file at a time: each starts its own program and Chromium, and the
# machine's two cores are shared.
node --test --test-concurrency=1 "${tests[@]}"
