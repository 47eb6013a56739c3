#!/usr/bin/env bash
# What an idle station costs: flashwright-cli station with 8 mapped ports (pseudo-terminals named
# in FLASHWRIGHT_PORTS that nothing answers, present at its start and so left alone) and nothing
# plugged in. Measured over N seconds each, one after the other:
#   cpu_pct      the station's CPU share: utime + stime of /proc/PID/stat (its threads and the
#                children it waited for) over the wall time, without a tracer attached
#   calls_per_s  the system calls per second of the station and its threads: a second run with
#                strace -c -f attached for N seconds (attaching needs the right to trace it: root,
#                or kernel.yama.ptrace_scope 0)
#   openat_per_s the openat calls among them
# One row per build folder, so that an older build stands beside the new one.
#
#   bench/station_idle.sh [seconds] [build folders...]
#
# Defaults: 60 seconds, the build folder of this tree. Needs: cmake --build <build> --target
# flashwright-cli gbl-make; strace, python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build")
ports=8
command -v strace >/dev/null || { echo "missing: strace" >&2; exit 2; }
for b in "${builds[@]}"; do
    for f in "$b/bin/flashwright-cli" "$b/bin/gbl-make"; do
        [ -x "$f" ] || { echo "missing: $f (cmake --build $b --target flashwright-cli gbl-make)" >&2; exit 2; }
    done
done

work="$(mktemp -d)"
holder=""
station=""
cleanup() {
    [ -z "$station" ] || kill "$station" 2>/dev/null || true
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"${builds[0]}/bin/gbl-make" "$work/image.gbl" --size 1024 >/dev/null

# The pseudo-terminals stay open (and so present) while the holder lives; nothing reads them.
python3 - "$work" "$ports" <<'EOF' &
import os, pty, sys, time
work, count = sys.argv[1], int(sys.argv[2])
held = []
for i in range(1, count + 1):
    master, slave = pty.openpty()
    held.append((master, slave))
    os.symlink(os.ttyname(slave), f"{work}/tty{i}")
open(f"{work}/ready", "w").close()
while True:
    time.sleep(3600)
EOF
holder=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "the pseudo-terminals were not made" >&2; exit 1; }
map=()
for i in $(seq "$ports"); do map+=("$((400 + i))=$work/tty$i"); done
export FLASHWRIGHT_PORTS
FLASHWRIGHT_PORTS="$(IFS=';'; echo "${map[*]}")"

hz="$(getconf CLK_TCK)"
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Starts the station and waits until it is idle.
start_station() {
    rm -f "$work/err.txt"
    "$b/bin/flashwright-cli" station --file "$work/image.gbl" >"$work/out.txt" 2>"$work/err.txt" &
    station=$!
    for _ in $(seq 400); do
        grep -q "Station: waiting" "$work/err.txt" 2>/dev/null && break
        sleep 0.05
    done
    grep -q "Station: waiting" "$work/err.txt" || { echo "$b: the station did not start:" >&2; cat "$work/err.txt" >&2; exit 1; }
    grep -q "left alone: .*COM401, COM402" "$work/err.txt" || { echo "$b: the mapped ports were not seen:" >&2; cat "$work/err.txt" >&2; exit 1; }
    # Settled: the first scans are done.
    sleep 1
}
# Ends the station with SIGINT.
stop_station() {
    kill -INT "$station"
    wait "$station" || true
    station=""
}

printf '%-40s %8s %12s %13s\n' build cpu_pct calls_per_s openat_per_s
for b in "${builds[@]}"; do
    start_station
    t0="$(ticks "$station")"
    s0="$(date +%s.%N)"
    sleep "$seconds"
    t1="$(ticks "$station")"
    s1="$(date +%s.%N)"
    cpu="$(awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" 'BEGIN { printf "%.3f", 100 * t / hz / (b - a) }')"
    stop_station

    # The calls: strace attached to the station and all its threads for the same time.
    start_station
    timeout -s INT "$seconds" strace -c -f -U name,calls -o "$work/strace.txt" -p "$station" 2>"$work/strace.err" || true
    stop_station
    total="$(awk '$1 == "total" { print $2 }' "$work/strace.txt" 2>/dev/null)"
    openat="$(awk '$1 == "openat" { print $2 }' "$work/strace.txt" 2>/dev/null)"
    if [ -z "$total" ] && grep -q "Operation not permitted" "$work/strace.err" 2>/dev/null; then
        # A container without the right to trace: the CPU share stands, the calls are not counted.
        echo "$b: system calls not counted: strace may not attach here ($(head -n 1 "$work/strace.err"))" >&2
        printf '%-40s %8s %12s %13s\n' "$b" "$cpu" "-" "-"
        continue
    fi
    [ -n "$total" ] || { echo "$b: strace counted nothing:" >&2; cat "$work/strace.err" "$work/strace.txt" >&2; exit 1; }
    s0=0
    s1="$seconds"
    openat="${openat:-0}"
    printf '%-40s %8s %12.1f %13.1f\n' "$b" "$cpu" \
        "$(awk -v n="$total" -v a="$s0" -v b="$s1" 'BEGIN { print n / (b - a) }')" \
        "$(awk -v n="$openat" -v a="$s0" -v b="$s1" 'BEGIN { print n / (b - a) }')"
done
