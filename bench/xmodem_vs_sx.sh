#!/usr/bin/env bash
# XModemSend against lrzsz sx, the transfer itself: from the first byte of the first block to
# the EOT, both timestamped on the wire by the line relay (tools/line-relay) between the sender
# and the receiver, so that the start-up of the receiver and its idling after the EOT count for
# neither sender. Two lines:
#   1. "rx -c" behind the relay over pseudo-terminals (the relay holds the sender back until rx
#      has flushed its input after an answer, as a real line's timing would), 256 KiB;
#   2. the simulated sensor at --baud 115200 behind the relay, 64 KiB. The simulator paces what
#      it sends (its answers) at the line rate; whether it also paces what it receives depends
#      on the simulator's version (see its --help): the script prints which.
# Each sender starts first and waits for the receiver's "C". Prints every time, the medians and
# their ratio.
#
#   bench/xmodem_vs_sx.sh [build folder] [runs]
#
# Needs lrzsz (rx, sx) and the built targets:
#   cmake --build <build> --target xmodem_send_driver line-relay sensor-sim gbl-make
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
driver="$build/bin/xmodem_send_driver"
relay_bin="$build/bin/line-relay"
sim_bin="$build/bin/sensor-sim"

for tool in rx sx stty; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
for b in "$driver" "$relay_bin" "$sim_bin" "$build/bin/gbl-make"; do
    [ -x "$b" ] || { echo "missing: $b (cmake --build $build --target xmodem_send_driver line-relay sensor-sim gbl-make)" >&2; exit 2; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# GBL containers (program data of reproducible bytes), as the sensor takes.
"$build/bin/gbl-make" "$work/image256.bin" --size 262144
"$build/bin/gbl-make" "$work/image64.bin" --size 65536

wait_for() { # wait_for <file> <pattern>
    for _ in $(seq 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.025; done
    echo "timed out waiting for $2 in $1" >&2
    return 1
}

start_relay() { # start_relay <relay options...>: sets relay_pid
    rm -f "$work/events" "$work/relay.out"
    "$relay_bin" --sender-link "$work/ttySender" --events "$work/events" "$@" > "$work/relay.out" 2>&1 &
    relay_pid=$!
    pids+=("$relay_pid")
    wait_for "$work/relay.out" READY
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# The transfer time from the relay's events, in ms with one decimal.
transfer_ms() {
    awk '$1 == "first-block" { f = $2 } $1 == "eot" { e = $2 }
         END { if (f == "" || e == "") exit 1; printf "%.1f\n", (e - f) / 1000 }' "$work/events"
}

start_sender() { # start_sender ours|sx <image>: sets sender_pid
    if [ "$1" = ours ]; then
        "$driver" "$work/ttySender" "$2" > "$work/sender.log" 2>&1 &
    else
        (stty -F "$work/ttySender" 115200 raw -ixon -ixoff -echo
         exec sx "$2" < "$work/ttySender" > "$work/ttySender") > "$work/sender.log" 2>&1 &
    fi
    sender_pid=$!
    pids+=("$sender_pid")
}

# One transfer into rx -c; prints the transfer time.
run_rx() { # run_rx ours|sx
    local image="$work/image256.bin"
    start_relay --receiver-link "$work/ttyReceiver"
    rm -f "$work/received.bin"
    start_sender "$1" "$image"
    sleep 1
    (cd "$work" && rx -c received.bin < ttyReceiver > ttyReceiver 2> rx.log)
    # rx never acknowledges the final EOT in a way sx takes as the end: sx is stopped once rx
    # is done; XModemSend ends by itself.
    if [ "$1" = ours ]; then
        wait "$sender_pid" || { echo "XModemSend failed:" >&2; cat "$work/sender.log" >&2; exit 1; }
    else
        sleep 0.2
        stop "$sender_pid"
    fi
    stop "$relay_pid"
    grep -q "Transfer complete" "$work/rx.log" || { echo "rx did not complete" >&2; exit 1; }
    cmp -s "$image" "$work/received.bin" || { echo "received file differs" >&2; exit 1; }
    transfer_ms
}

# One transfer into the simulated sensor at 115200 baud; prints the transfer time.
run_sim() { # run_sim ours|sx
    local image="$work/image64.bin"
    rm -f "$work/sim.state" "$work/sim.image" "$work/sim.out" "$work/sim.log"
    "$sim_bin" --link "$work/ttySim" --baud 115200 --start-in-bootloader --c-interval-ms 200 \
        --log "$work/sim.log" --state "$work/sim.state" --image-out "$work/sim.image" > "$work/sim.out" 2>&1 &
    local sim_pid=$!
    pids+=("$sim_pid")
    wait_for "$work/sim.out" '^READY'
    start_relay --receiver-device "$work/ttySim"
    start_sender "$1" "$image"
    sleep 0.5
    # "1" in the bootloader menu starts the upload: typed on the simulator's line by a second
    # opener, so that the sender sees nothing of it.
    printf '1' > "$work/ttySim"
    wait_for "$work/sim.log" "XMODEM OK\|XMODEM FAIL" || true
    if [ "$1" = ours ]; then
        wait "$sender_pid" || { echo "XModemSend failed:" >&2; cat "$work/sender.log" >&2; exit 1; }
    else
        sleep 0.2
        stop "$sender_pid"
    fi
    stop "$relay_pid"
    stop "$sim_pid"
    grep -q '^image_status=ok' "$work/sim.state" || { echo "the simulator did not store the image:" >&2; cat "$work/sim.state" >&2; exit 1; }
    local padded
    padded=$(head -c "$(stat -c %s "$image")" "$work/sim.image" | cmp -s - "$image" && echo ok || echo differs)
    [ "$padded" = ok ] || { echo "stored image differs" >&2; exit 1; }
    transfer_ms
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() { # report <title> <ours...> -- <theirs...>
    local title=$1
    shift
    local ours=() theirs=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    local m_ours m_theirs
    m_ours=$(printf '%s\n' "${ours[@]}" | median)
    m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
    echo "$title, $runs runs, first block byte to EOT on the wire"
    echo "  XModemSend: ${ours[*]} ms (median $m_ours ms)"
    echo "  lrzsz sx:   ${theirs[*]} ms (median $m_theirs ms)"
    awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "  ratio XModemSend / sx: %.2f\n", a / b }'
}

rx_ours=() rx_theirs=() sim_ours=() sim_theirs=()
for _ in $(seq "$runs"); do
    rx_ours+=("$(run_rx ours)")
    rx_theirs+=("$(run_rx sx)")
done
for _ in $(seq "$runs"); do
    sim_ours+=("$(run_sim ours)")
    sim_theirs+=("$(run_sim sx)")
done
report "256 KiB into rx -c over pseudo-terminals behind the relay" "${rx_ours[@]}" -- "${rx_theirs[@]}"
report "64 KiB into the simulated sensor at --baud 115200" "${sim_ours[@]}" -- "${sim_theirs[@]}"
if "$sim_bin" --help 2>&1 | grep -qi "receiv.*pac\|pac.*receiv"; then
    echo "  (the simulator paces both directions at 115200 baud)"
else
    echo "  (this simulator paces only what it sends; the sender's blocks arrive at pseudo-terminal speed)"
fi
