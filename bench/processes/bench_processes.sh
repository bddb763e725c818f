#!/bin/bash
# The costs a town pays as whole processes of salubritate-cli: a start in a
# week with nothing to pack, balance / pay / cancel one at a time, and a batch
# of payments. Run by hand over a generated town:
#   bench/processes/bench_processes.sh --data /tmp/town [--cli build/tools/salubritate-cli]
#       [--work DIR] [--repeat N] [--batch N] [--keep]
# The data directory is copied to the work directory first (DIR or DATA.processes-bench).
set -euo pipefail

data="" cli="" work="" repeat=20 batch=1000 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --data) data="$2"; shift 2 ;;
    --cli) cli="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --batch) batch="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "utilizare: $0 --data DIR [--cli CLI] [--work DIR] [--repeat N] [--batch N] [--keep]" >&2; exit 2 ;;
  esac
done
[ -n "$data" ] && [ -d "$data" ] || { echo "utilizare: $0 --data DIR (a data directory of a generated town)" >&2; exit 2; }
here="$(cd "$(dirname "$0")/../.." && pwd)"
[ -n "$cli" ] || cli="$here/build/tools/salubritate-cli"
[ -n "$work" ] || work="${data%/}.processes-bench"
home="$work/home"
if [ ! -d "$home/Data" ]; then
  mkdir -p "$home"
  echo "copying $data ..."
  cp -r "$data" "$home/Data"
  sync
fi
export SALUBRITATE_MACHINE_DIR="$work/machine"
mkdir -p "$SALUBRITATE_MACHINE_DIR"

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
# Runs the command N + 1 times; prints the first run (which builds the
# look-up indexes this workstation keeps from then on), then the median and
# the slowest of the others, in ms.
timed() {
  local label="$1" n="$2"; shift 2
  local times=()
  local t1; t1=$(date +%s%N)
  "$@" "$n" >/dev/null
  printf '%-34s first %5d ms\n' "$label" "$(ms "$t1")"
  for ((i = 0; i < n; i++)); do
    local t0; t0=$(date +%s%N)
    "$@" "$i" >/dev/null
    times+=("$(ms "$t0")")
  done
  local sorted; sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  printf '%-34s median %5d ms, slowest %5d ms over %d\n' "$label" \
    "$(echo "$sorted" | sed -n "$(( (n + 1) / 2 ))p")" "$(echo "$sorted" | tail -1)" "$n"
}

# The generated town was packed this week (LASTPACK); a week later the start
# packs once (a workstation's first weekly check), and the week after is the
# quiet one measured.
day0="$(date -d "${SALUBRITATE_TODAY:-2026-12-01}" +%F)"
export SALUBRITATE_TODAY="$(date -d "$day0 + 7 days" +%F)"
t0=$(date +%s%N); "$cli" --home "$home" init >/dev/null; echo "start, first weekly check of this workstation: $(ms "$t0") ms"
t0=$(date +%s%N); "$cli" --home "$home" init >/dev/null; echo "start, same week:                           $(ms "$t0") ms"
export SALUBRITATE_TODAY="$(date -d "$day0 + 14 days" +%F)"
t0=$(date +%s%N); "$cli" --home "$home" init >/dev/null; echo "start, a week with nothing to pack:         $(ms "$t0") ms"

subscribers=$("$cli" --home "$home" sql "SELECT COUNT(*) FROM Abonat" | tail -1)
idab() { echo $(( ($1 * 397) % subscribers + 1 )); }
balance() { "$cli" --home "$home" balance "$(idab "$1")"; }
pay() { "$cli" --home "$home" pay "$(idab "$1")" 12.50 | sed -n 's/^idchit=//p' >>"$work/paid"; }
: >"$work/paid"
timed "balance (whole process)" "$repeat" balance
timed "pay (whole process)" "$repeat" pay
mapfile -t paid < <(tac "$work/paid")
cancel() { "$cli" --home "$home" cancel "${paid[$1]}"; }
timed "cancel (whole process)" "$repeat" cancel

for ((i = 0; i < batch; i++)); do echo "pay $(( (i * 7919) % subscribers + 1 )) 3.20"; done >"$work/batch.txt"
t0=$(date +%s%N)
"$cli" --home "$home" batch <"$work/batch.txt" >"$work/batch.out" || true
echo "batch of $batch payments: $(ms "$t0") ms ($(grep -c '^exit=0' "$work/batch.out") succeeded)"

[ "$keep" = 1 ] || rm -rf "$work"
