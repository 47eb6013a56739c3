#!/usr/bin/env bash
# Several sensors updated at once: flashwright-cli update with 1, 2, 4 and 8 --port arguments,
# each a simulated sensor pacing its line at 115200 baud, all receiving the same GBL image.
# Prints per count: the wall time of the run, its ratio to the time of one sensor, the CPU time
# (user + system) of the program and its workers per port, the simulators' CPU time per port,
# and whether every received image equals the one sent (the run fails otherwise).
#
#   bench/parallel_update.sh [build folder] [image size in bytes] [counts...]
#
# Defaults: build, 65536 (a multiple of 128: the sensor keeps the blocks as they came, the last one
# padded), counts 1 2 4 8. Needs: cmake --build <build> --target flashwright-cli
# sensor-sim gbl-make
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
size="${2:-65536}"
shift $(( $# > 2 ? 2 : $# ))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
cli="$build/bin/flashwright-cli"
sim="$build/bin/sensor-sim"
for f in "$cli" "$sim" "$build/bin/gbl-make"; do
    [ -x "$f" ] || { echo "missing: $f (cmake --build $build --target flashwright-cli sensor-sim gbl-make)" >&2; exit 2; }
done

work="$(mktemp -d)"
sim_pids=()
cleanup() {
    for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# gbl-make's size is the program data's: the container adds 76 bytes of header and tags.
"$build/bin/gbl-make" "$work/image.gbl" --size "$((size - 76))" >/dev/null

# The device pauses are the ones the sensor needs (the defaults); only the port's opening is
# not retried, since every simulator is there before the run starts.
timing="openattempts=1"
one=""
printf '%-6s %10s %8s %16s %16s %s\n' ports wall_s ratio cpu_per_port_s sim_cpu_per_port images
for n in "${counts[@]}"; do
    sim_pids=()
    ports=()
    map=()
    for i in $(seq "$n"); do
        rm -f "$work/tty$i" "$work/received$i.bin"
        "$sim" --link "$work/tty$i" --baud 115200 --image-out "$work/received$i.bin" \
            --state "$work/state$i" > "$work/sim$i.out" 2>&1 &
        sim_pids+=($!)
        ports+=(--port "COM$((300 + i))")
        map+=("$((300 + i))=$work/tty$i")
    done
    for i in $(seq "$n"); do
        for _ in $(seq 100); do
            grep -q READY "$work/sim$i.out" 2>/dev/null && break
            sleep 0.05
        done
    done
    export FLASHWRIGHT_PORTS
    FLASHWRIGHT_PORTS="$(IFS=';'; echo "${map[*]}")"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$cli" update --file "$work/image.gbl" "${ports[@]}" \
        --timing "$timing" --json > "$work/result.json" 2> "$work/err.txt" || {
        echo "$n ports: the run failed" >&2
        cat "$work/result.json" >&2
        exit 1
    }
    # The simulators write the received image when they end; their CPU time is their own.
    sim_ticks=0
    for p in "${sim_pids[@]}"; do
        # utime and stime, fields 14 and 15 of /proc/<pid>/stat, in clock ticks.
        t="$(awk '{ print $14 + $15 }' "/proc/$p/stat")"
        sim_ticks=$((sim_ticks + t))
        kill "$p"
    done
    sim_cpu="$(awk -v t="$sim_ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t / hz }')"
    for p in "${sim_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    images=ok
    for i in $(seq "$n"); do
        cmp -s "$work/image.gbl" "$work/received$i.bin" || images="DIFFERS on COM$((300 + i))"
    done
    read -r wall user sys < "$work/time"
    [ -n "$one" ] || one="$wall"
    awk -v n="$n" -v w="$wall" -v one="$one" -v u="$user" -v s="$sys" -v sc="$sim_cpu" -v img="$images" \
        'BEGIN { printf "%-6d %10.2f %8.3f %16.3f %16.3f %s\n", n, w, w / one, (u + s) / n, sc / n, img }'
    [ "$images" = ok ] || exit 1
done
