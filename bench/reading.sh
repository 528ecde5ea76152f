#!/usr/bin/env bash
# The question reading's figures from one run (bench/reading_bench.cpp).
# parse5, the comparison parser, is installed once into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
if [ ! -d "$build/bench-node/node_modules/parse5" ]; then
  npm install --no-audit --no-fund --no-save --prefix "$build/bench-node" parse5@7 >/dev/null
fi
PARSE5_DIR="$PWD/$build/bench-node/node_modules" "$build/bench/reading_bench"
