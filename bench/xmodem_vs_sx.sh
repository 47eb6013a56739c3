#!/usr/bin/env bash
# XModemSend against lrzsz sx: the same 256 KiB file over a socat pseudo-terminal pair into
# "rx -c", once per sender and run. Each sender starts first and waits for the receiver; the time
# is taken on the receiver's side, from the start of rx to its end, so both senders are measured
# alike. Prints the times (median of the runs) and their ratio.
#
#   bench/xmodem_vs_sx.sh [build folder] [runs]
#
# Needs socat, lrzsz (rx, sx) and the driver: cmake --build <build> --target xmodem_send_driver
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-3}"
driver="$build/bin/xmodem_send_driver"

for tool in socat rx sx stty; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$driver" ] || { echo "missing: $driver (cmake --build $build --target xmodem_send_driver)" >&2; exit 2; }

work="$(mktemp -d)"
socat_pid=""
cleanup() {
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

head -c 262144 /dev/urandom > "$work/image.bin"
socat "PTY,link=$work/ttySender,rawer" "PTY,link=$work/ttyReceiver,rawer" &
socat_pid=$!
for _ in $(seq 100); do
    [ -e "$work/ttySender" ] && [ -e "$work/ttyReceiver" ] && break
    sleep 0.05
done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# receive <must end: yes|no> <sender command...>: starts the sender, lets it wait for "C",
# times rx; prints ms. rx -c never acknowledges the final EOT, so sx keeps waiting for that
# answer until its own time-out: it is stopped once rx is done. XModemSend does not wait for
# the answer and has to end by itself.
receive() {
    local must_end=$1
    shift
    rm -f "$work/received.bin"
    "$@" > "$work/sender.log" 2>&1 &
    local sender=$!
    sleep 1
    local start end
    start=$(now_ms)
    (cd "$work" && rx -c received.bin < ttyReceiver > ttyReceiver 2> rx.log)
    end=$(now_ms)
    if [ "$must_end" = yes ]; then
        if ! wait "$sender"; then
            # rx flushes its input around its answers (TCFLSH), so a sender that follows an
            # answer at once now and then loses the start of a block to that flush; rx then
            # waits for its time-out, and XModemSend gives up after 0.5 s of silence. Such a
            # run is repeated (and counted); anything else stops the benchmark.
            grep -q "XModem_No_Answer" "$work/sender.log" || { echo "sender failed:" >&2; cat "$work/sender.log" >&2; exit 1; }
            echo "repeat" >> "$work/repeats.log"
            receive "$must_end" "$@"
            return
        fi
    else
        sleep 0.2
        kill "$sender" 2>/dev/null || true
        wait "$sender" 2>/dev/null || true
    fi
    grep -q "Transfer complete" "$work/rx.log" || { echo "rx did not complete" >&2; exit 1; }
    cmp -s "$work/image.bin" "$work/received.bin" || { echo "received file differs" >&2; exit 1; }
    echo $(( end - start ))
}

xmodem_send() { "$driver" "$work/ttySender" "$work/image.bin"; }
lrzsz_sx() {
    stty -F "$work/ttySender" 115200 raw -ixon -ixoff -echo
    exec sx "$work/image.bin" < "$work/ttySender" > "$work/ttySender"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours=()
theirs=()
for _ in $(seq "$runs"); do
    ours+=("$(receive yes xmodem_send)")
    grep -h "^XModemSend:" "$work/sender.log" >> "$work/driver.log" || true
    theirs+=("$(receive no lrzsz_sx)")
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_theirs=$(printf '%s\n' "${theirs[@]}" | median)

echo "256 KiB into rx -c over a pseudo-terminal pair, $runs runs"
echo "XModemSend: ${ours[*]} ms (median $m_ours ms)"
echo "lrzsz sx:   ${theirs[*]} ms (median $m_theirs ms)"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "ratio XModemSend / sx: %.2f\n", a / b }'
echo "(times from the start of rx to its end; rx itself idles about 1 s after the last EOT)"
repeats=0
[ -f "$work/repeats.log" ] && repeats=$(wc -l < "$work/repeats.log")
echo "XModemSend runs repeated after rx lost a block to its input flush: $repeats"
echo "driver's own figures:"
sed 's/^/  /' "$work/driver.log"
