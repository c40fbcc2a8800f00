#!/usr/bin/env bash
# The desktop program at rest: `Talpex` in the demo's world under Xvfb,
# signed in from remembered credentials, connected by its home screen, its
# window closed; then its share of a core over SECONDS (default 60) and its
# resident memory. See bench/home_idle.cpp.
#
#   bench/home_idle.sh [BUILD] [SECONDS]
#
# Xvfb has no GPU: by default Qt Quick draws with its software renderer, as it
# would on a desktop whose GPU driver is not loaded into the program. With
# TALPEX_BENCH_GL=1 it draws through Mesa's llvmpipe instead, a CPU stand-in
# for a GPU that maps LLVM and its buffers into the program (about 100 MB
# more, none of it the program's own).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-60}"
for program in "$build/testing/demo/talpex-demo" "$build/bench/home_idle" "$build/runner/Talpex"; do
  if [ ! -x "$program" ]; then
    echo "home_idle: $program is not built (scripts/build)" >&2
    exit 1
  fi
done
if [ "${TALPEX_BENCH_GL:-0}" = "1" ]; then
  echo "home_idle: Qt Quick on OpenGL (Mesa llvmpipe)"
else
  export QT_QUICK_BACKEND=software
  echo "home_idle: Qt Quick's software renderer"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/testing/demo/talpex-demo" -- "$build/bench/home_idle" "$build/runner/Talpex" "$seconds"
