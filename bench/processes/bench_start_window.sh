#!/bin/bash
# Time from starting the program to its main window (titled "Salubritate
# ver.") on an X display, e.g. Xvfb with a window manager:
#   Xvfb :19 -screen 0 1366x768x24 & DISPLAY=:19 openbox &
#   DISPLAY=:19 bench/processes/bench_start_window.sh --home DIR [--program build/app/salubritate] [--repeat N]
# DIR is a program directory (its Data a town's data directory, e.g. the work
# directory bench_processes.sh keeps with --keep). Run it with SALUBRITATE_TODAY
# in a week already checked, for an ordinary start. The program is closed
# after each start.
set -euo pipefail
home="" program="" repeat=3
while [ $# -gt 0 ]; do
  case "$1" in
    --home) home="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    *) echo "utilizare: $0 --home DIR [--program PROGRAM] [--repeat N]" >&2; exit 2 ;;
  esac
done
[ -n "$home" ] && [ -d "$home" ] || { echo "utilizare: $0 --home DIR" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set" >&2; exit 2; }
here="$(cd "$(dirname "$0")/../.." && pwd)"
[ -n "$program" ] || program="$here/build/app/salubritate"
export SALUBRITATE_HOME="$home"
export SALUBRITATE_MACHINE_DIR="${SALUBRITATE_MACHINE_DIR:-$home/machine}"
mkdir -p "$SALUBRITATE_MACHINE_DIR"
for ((n = 0; n < repeat; n++)); do
  t0=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  pid=$!
  shown=0
  for ((i = 0; i < 1000; i++)); do
    if xwininfo -root -tree 2>/dev/null | grep -q 'Salubritate  ver\.'; then shown=1; break; fi
    sleep 0.01
  done
  t=$(( ($(date +%s%N) - t0) / 1000000 ))
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$shown" = 1 ]; then echo "main window after $t ms"; else echo "no main window after $t ms"; fi
done
