#!/usr/bin/env bash
# Whether a station that runs all day keeps its memory flat: flashwright-cli station updates
# simulated sensors one after the other on a few mapped ports. A sensor "arrives" when the port's
# mapped link (FLASHWRIGHT_PORTS) is made to point at a running simulator; once the station has
# printed its result the link is removed, and when the station has seen the port leave, the link
# comes back: the next sensor. Prints the station's resident memory (VmRSS of /proc/PID/status)
# after the first sensor and at every checkpoint, and fails when the final table does not count
# every sensor or more than a tenth of them failed (a failure on a loaded machine, a simulator
# late with an answer, is named on the error stream and counted).
#
#   bench/station_memory.sh [build folder] [sensors] [ports] [checkpoints...]
#
# Defaults: build, 1000 sensors, 4 ports, checkpoints 100 and the last sensor. Needs:
# cmake --build <build> --target flashwright-cli sensor-sim gbl-make; python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
sensors="${2:-1000}"
ports="${3:-4}"
shift $(( $# > 3 ? 3 : $# ))
checkpoints=("$@")
[ ${#checkpoints[@]} -gt 0 ] || checkpoints=(100 "$sensors")
for f in "$build/bin/flashwright-cli" "$build/bin/sensor-sim" "$build/bin/gbl-make"; do
    [ -x "$f" ] || { echo "missing: $f (cmake --build $build --target flashwright-cli sensor-sim gbl-make)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bin/gbl-make" "$work/image.gbl" --size 180 >/dev/null

python3 - "$build" "$work" "$sensors" "$ports" "${checkpoints[@]}" <<'EOF'
import json, os, select, signal, subprocess, sys, time

build, work, sensors, ports = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
checkpoints = sorted({int(c) for c in sys.argv[5:] if 0 < int(c) <= sensors})
first_port = 500
sims = []
for i in range(ports):
    sims.append(subprocess.Popen(
        [f"{build}/bin/sensor-sim", "--link", f"{work}/sim{i}", "--c-interval-ms", "100"],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
for s in sims:
    s.stdout.readline()  # READY
env = dict(os.environ)
env["FLASHWRIGHT_PORTS"] = ";".join(f"{first_port + i}={work}/tty{i}" for i in range(ports))
station = subprocess.Popen(
    [f"{build}/bin/flashwright-cli", "station", "--file", f"{work}/image.gbl", "--json", "--timing",
     "step=150,start=200,retry=10,openattempts=1,openpause=50,answer=5000"],
    stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

def rss_kib():
    with open(f"/proc/{station.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def plug(i):
    os.symlink(f"{work}/sim{i}", f"{work}/tty{i}")

buffers = {station.stdout.fileno(): b"", station.stderr.fileno(): b""}
def lines(timeout):
    ready, _, _ = select.select(list(buffers), [], [], timeout)
    out = []
    for fd in ready:
        chunk = os.read(fd, 65536)
        if not chunk:
            raise SystemExit(f"the station ended: {station.wait()}")
        buffers[fd] += chunk
        *whole, buffers[fd] = buffers[fd].split(b"\n")
        out += [(fd == station.stdout.fileno(), l.decode("utf-8", "replace")) for l in whole]
    return out

def fail(text):
    station.kill()
    for s in sims:
        s.kill()
    raise SystemExit(text)

deadline = time.monotonic() + 30
started = False
while not started:
    if time.monotonic() > deadline:
        fail("the station did not start")
    started = any(not out and "Station: waiting" in l for out, l in lines(1))
done, plugged, failed = 0, 0, 0
for i in range(ports):
    if plugged < sensors:
        plug(i)
        plugged += 1
print(f"{'sensors':>8} {'rss_kib':>9} {'kib_per_sensor_since_first':>27}")
first = None
begin = time.monotonic()
while done < sensors:
    for out, l in lines(60):
        if out:
            r = json.loads(l)
            if not r.get("ok"):
                # A loaded machine can make a simulator late; the sensor still counts.
                failed += 1
                print(f"sensor {done + 1} failed: {r.get('message')}", file=sys.stderr)
            i = int(r["port"][3:]) - first_port
            os.remove(f"{work}/tty{i}")
            done += 1
            if done == 1:
                first = rss_kib()
                print(f"{done:>8} {first:>9} {'':>27}", flush=True)
            if done in checkpoints:
                now = rss_kib()
                print(f"{done:>8} {now:>9} {(now - first) / (done - 1):>27.2f}", flush=True)
        elif l.endswith(") left"):
            i = int(l.split()[0][3:]) - first_port
            if plugged < sensors:
                plug(i)
                plugged += 1
seconds = time.monotonic() - begin
station.send_signal(signal.SIGINT)
_, err = station.communicate(timeout=60)
table = err.decode("utf-8", "replace").strip().split("\n")
want = f"{sensors - failed} of {sensors} sensors updated, {failed} failed."
if table[-1] != want:
    fail(f"the table ends with {table[-1]!r}, not {want!r}")
for s in sims:
    s.terminate()
    s.wait()
print(f"{sensors} sensors ({failed} failed) in {seconds:.0f} s on {ports} ports")
if failed * 10 > sensors:
    raise SystemExit(f"{failed} of {sensors} sensors failed")
EOF
