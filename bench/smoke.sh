#!/usr/bin/env bash
# Every benchmark script of this folder once, on small sizes, so that none of them stops working
# unseen (a stage of scripts/test --ci). The figures mean nothing here; what counts is that each
# script runs to its end: a script that stops (every run refused, a received image that differs,
# a missing tool) fails the smoke run, and its output is shown.
#
#   bench/smoke.sh [build folder]
#
# Needs the build's flashwright-cli, sensor-sim, gbl-make, xmodem_send_driver and line-relay,
# lrzsz and strace.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
bench="$root/bench"

# Each script with the arguments of a short run: <script> <arguments...>.
runs=(
  "xmodem_vs_sx.sh|$build 1 8192 4096"
  "sim_paced_upload.sh|$build 1 115200 4096"
  "parallel_update.sh|$build 4096 1 2"
  "reliability.sh|$build 4 3"
  "station_idle.sh|2 $build"
  "station_memory.sh|$build 6 2 3 6"
)

# A script of this folder that the table above does not run is a script nobody runs.
for script in "$bench"/*.sh; do
  name=$(basename "$script")
  [ "$name" = smoke.sh ] && continue
  printf '%s\n' "${runs[@]}" | grep -q "^$name|" || { echo "bench smoke: $name has no short run here" >&2; exit 1; }
done

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
failed=0
for entry in "${runs[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  start=$SECONDS
  if "$bench/$name" "${args[@]}" >"$log" 2>&1; then
    echo "bench smoke: $name ${args[*]:1}: ran ($((SECONDS - start)) s)"
  else
    status=$?
    echo "bench smoke: $name ${args[*]:1}: FAILED with exit status $status after $((SECONDS - start)) s:" >&2
    sed 's/^/    /' "$log" >&2
    failed=1
  fi
done
exit $failed
