#!/usr/bin/env bash
# The Windows side cannot run here; this checks that it compiles with the
# MinGW cross compiler: the platform layer (syntax) and the resource script.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++
rc=x86_64-w64-mingw32-windres
command -v "$cxx" >/dev/null || { echo "missing $cxx (g++-mingw-w64-x86-64)"; exit 1; }
"$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wno-unused-parameter -I. platform/windows.cpp platform/linux.cpp
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd app && "$rc" -O coff tovelmarro.rc -o "$out/resources.o")
echo "windows check: 2 passed, 0 failed"
