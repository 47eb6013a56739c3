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
# Each sender starts first and waits for the receiver's "C"; the runs alternate between the two
# senders. Prints every time, the medians and their ratio, on the paced line the throughput
# against the line's ceiling (every block and its ACK on the wire, nothing else: 128 data bytes
# per 134 characters of ten bits), and each sender's reaction time: from an ACK's arrival at
# the relay to the first byte of the next block there (median and p99 over all blocks of all
# runs; the relay's --each-block events).
#
#   bench/xmodem_vs_sx.sh [build folder] [runs] [pty image bytes] [paced image bytes]
#
# Defaults: build, 5 runs, 262144, 65536 (program data of the GBL containers; the container adds
# its tags). The images are GBL containers (tools/gbl-make): the driver sends any file, and the
# simulated sensor stores only a valid container.
# Needs lrzsz (rx, sx) and the built targets:
#   cmake --build <build> --target xmodem_send_driver line-relay sensor-sim gbl-make
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
rx_size="${3:-262144}"
sim_size="${4:-65536}"
driver="$build/bin/xmodem_send_driver"
relay_bin="$build/bin/line-relay"
sim_bin="$build/bin/sensor-sim"

for tool in rx sx stty; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
for b in "$driver" "$relay_bin" "$sim_bin" "$build/bin/gbl-make"; do
    [ -x "$b" ] || { echo "missing: $b (cmake --build $build --target xmodem_send_driver line-relay sensor-sim gbl-make)" >&2; exit 2; }
done

load_before="$(uptime | sed 's/.*load average: //')"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# GBL containers (program data of reproducible bytes), as the sensor takes.
"$build/bin/gbl-make" "$work/image_rx.bin" --size "$rx_size" >/dev/null
"$build/bin/gbl-make" "$work/image_sim.bin" --size "$sim_size" >/dev/null
: > "$work/reaction_ours_rx"; : > "$work/reaction_sx_rx"
: > "$work/reaction_ours_sim"; : > "$work/reaction_sx_sim"

wait_for() { # wait_for <file> <pattern>
    for _ in $(seq 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.025; done
    echo "timed out waiting for $2 in $1" >&2
    return 1
}

start_relay() { # start_relay <relay options...>: sets relay_pid
    rm -f "$work/events" "$work/relay.out"
    "$relay_bin" --sender-link "$work/ttySender" --events "$work/events" --each-block "$@" > "$work/relay.out" 2>&1 &
    relay_pid=$!
    pids+=("$relay_pid")
    wait_for "$work/relay.out" READY
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# The transfer time from the relay's events, in ms with one decimal; the sender's reaction
# times (µs from an ACK to the next block's SOH) go to reaction_<sender>_<line>.
transfer_ms() { # transfer_ms ours|sx rx|sim
    awk '$1 == "ack" { a = $2; pending = 1 }
         $1 == "block" && pending { print $2 - a; pending = 0 }' "$work/events" >> "$work/reaction_$1_$2"
    awk '$1 == "first-block" { f = $2 } $1 == "eot" { e = $2 }
         END { if (f == "" || e == "") exit 1; printf "%.1f\n", (e - f) / 1000 }' "$work/events"
}

# The received file is the image padded to whole blocks (XModemSend pads with 0x00, sx with
# 0x1A): the image, then nothing but one padding byte up to the block's end.
same_padded() { # same_padded <image> <received>
    local size got pad
    size=$(stat -c %s "$1")
    got=$(stat -c %s "$2")
    [ "$got" -eq $(( (size + 127) / 128 * 128 )) ] || return 1
    head -c "$size" "$2" | cmp -s - "$1" || return 1
    pad=$(tail -c +"$((size + 1))" "$2" | od -An -tx1 -v | tr -s ' \n' '\n' | sort -u | grep -v '^$' || true)
    [ -z "$pad" ] || [ "$pad" = 00 ] || [ "$pad" = 1a ]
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
    local image="$work/image_rx.bin"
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
    same_padded "$image" "$work/received.bin" || { echo "received file differs" >&2; exit 1; }
    transfer_ms "$1" rx
}

# One transfer into the simulated sensor at 115200 baud; prints the transfer time.
run_sim() { # run_sim ours|sx
    local image="$work/image_sim.bin"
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
    transfer_ms "$1" sim
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
p99() { sort -n | awk '{ v[NR] = $1 } END { i = int(NR * 0.99); if (i < NR * 0.99) i++; if (i < 1) i = 1; print v[i] }'; }

report() { # report <title> <ours...> -- <theirs...>
    local title=$1
    shift
    local ours=() theirs=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    m_ours=$(printf '%s\n' "${ours[@]}" | median)
    m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
    echo "$title, $runs runs, first block byte to EOT on the wire"
    echo "  XModemSend: ${ours[*]} ms (median $m_ours ms)"
    echo "  lrzsz sx:   ${theirs[*]} ms (median $m_theirs ms)"
    awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "  time XModemSend / sx: %.3f (throughput %.3f x sx)\n", a / b, b / a }'
}

# Throughput of the paced line and its share of the ceiling: <data bytes> <ms>.
paced() {
    awk -v bytes="$1" -v ms="$2" 'BEGIN {
        ceiling = 128 / (134 * 10 / 115200)
        t = bytes / (ms / 1000)
        printf "%.0f B/s (%.1f %% of the ceiling %.0f B/s)", t, 100 * t / ceiling, ceiling }'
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
echo "load before and after: $load_before / $(uptime | sed 's/.*load average: //')"
report "$(stat -c %s "$work/image_rx.bin") bytes into rx -c over pseudo-terminals behind the relay" "${rx_ours[@]}" -- "${rx_theirs[@]}"
sim_bytes=$(( ($(stat -c %s "$work/image_sim.bin") + 127) / 128 * 128 ))
report "$(stat -c %s "$work/image_sim.bin") bytes into the simulated sensor at --baud 115200" "${sim_ours[@]}" -- "${sim_theirs[@]}"
echo "  XModemSend: $(paced "$sim_bytes" "$m_ours"); lrzsz sx: $(paced "$sim_bytes" "$m_theirs")"
if "$sim_bin" --help 2>&1 | grep -qi "receiv.*pac\|pac.*receiv"; then
    echo "  (the simulator paces both directions at 115200 baud)"
else
    echo "  (this simulator paces only what it sends; the sender's blocks arrive at pseudo-terminal speed)"
fi
echo "reaction time, ACK at the relay to the next block's first byte there (all blocks of all runs)"
for line in rx sim; do
    for who in ours sx; do
        f="$work/reaction_${who}_$line"
        n=$(wc -l < "$f")
        [ "$n" -gt 1 ] || { echo "no reaction times of $who on the $line line: the relay saw no ACK followed by a block" >&2; exit 1; }
        printf '  %-9s %-10s median %5s us, p99 %6s us (%s blocks)\n' "$([ $line = rx ] && echo "pty/rx" || echo "paced")" \
            "$([ $who = ours ] && echo XModemSend || echo sx)" "$(median < "$f")" "$(p99 < "$f")" "$n"
    done
done
