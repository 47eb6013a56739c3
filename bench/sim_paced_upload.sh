#!/usr/bin/env bash
# An upload over a line paced at a given rate by the simulated sensor: XModemSend (through
# build/bin/xmodem_send_driver) sends a file into the sensor's bootloader, which receives every
# byte one character time after the one before, as on a real line, and answers at the same
# pace. Prints, per run and as medians, the sender's time (first "C" to the end), the sensor's
# account of the line (bytes from the first block to the EOT and the time they took) and the
# throughput against what the line can carry (baud / 10 bytes per second).
#
#   bench/sim_paced_upload.sh [build folder] [runs] [baud] [file size in bytes]
#
# Defaults: build, 3 runs, 115200 baud, 65536 bytes. Needs: cmake --build <build> --target
# sensor-sim xmodem_send_driver gbl-make
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-3}"
baud="${3:-115200}"
size="${4:-65536}"
driver="$build/bin/xmodem_send_driver"
sim="$build/bin/sensor-sim"
for f in "$driver" "$sim" "$build/bin/gbl-make"; do
    [ -x "$f" ] || { echo "missing: $f (cmake --build $build --target sensor-sim xmodem_send_driver gbl-make)" >&2; exit 2; }
done

work="$(mktemp -d)"
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# A GBL container of about that size (program data of reproducible bytes), as the sensor takes.
"$build/bin/gbl-make" "$work/image.bin" --size "$size"
size="$(stat -c %s "$work/image.bin")"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else print v[int((NR + 1) / 2)] }'; }

: > "$work/sender_ms"
: > "$work/line_us"
for run in $(seq "$runs"); do
    rm -f "$work/sim.log" "$work/ttySIM"
    "$sim" --link "$work/ttySIM" --log "$work/sim.log" --start-in-bootloader --baud "$baud" \
        --image-out "$work/received.bin" > "$work/sim.out" &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -e "$work/ttySIM" ] && break
        sleep 0.05
    done
    out="$("$driver" "$work/ttySIM" "$work/image.bin" '1\r')"
    for _ in $(seq 100); do
        grep -q '^XMODEM LINE ' "$work/sim.log" && break
        sleep 0.05
    done
    kill "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    line="$(grep '^XMODEM LINE ' "$work/sim.log" || true)"
    [ -n "$line" ] || { echo "run $run: the sensor logged no completed transfer" >&2; cat "$work/sim.log" >&2; exit 1; }
    ms="$(sed -n 's/.*, \([0-9.]*\) ms from.*/\1/p' <<< "$out")"
    bytes="$(awk '{ print $3 }' <<< "$line")"
    us="$(awk '{ print $5 }' <<< "$line")"
    echo "$ms" >> "$work/sender_ms"
    echo "$us" >> "$work/line_us"
    echo "run $run: sender $ms ms; line $bytes bytes in $((us / 1000)) ms"
done

ms="$(median < "$work/sender_ms")"
us="$(median < "$work/line_us")"
awk -v ms="$ms" -v us="$us" -v size="$size" -v baud="$baud" -v bytes="$bytes" 'BEGIN {
    capacity = baud / 10
    printf "median: sender %.1f ms, line %.1f ms for %d bytes on the line (%d of file)\n", ms, us / 1000, bytes, size
    printf "line throughput %.0f B/s of %.0f B/s the line carries (%.0f%%); file throughput %.0f B/s\n",
           bytes / (us / 1e6), capacity, 100 * bytes / (us / 1e6) / capacity, size / (ms / 1000)
}'
