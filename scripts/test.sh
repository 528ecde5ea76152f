#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: C++ (CTest), page
# modules (node --test), the Windows cross-compile check, and browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

status=0
echo "== C++ tests"
ctest --test-dir build --output-on-failure -j2 || status=1

echo "== Windows platform layer (MinGW syntax check)"
bash scripts/check-windows.sh || status=1

echo "== page module tests"
node --test tests/web/ || status=1

echo "== browser tests"
bash scripts/browser-tests.sh || status=1

exit $status
