#!/usr/bin/env bash
# Reliability of the command-line update against the simulated sensor with random line faults.
#
#   bench/reliability.sh [build folder] [runs] [seed]
#
# Defaults: build, 300 runs, seed 1. Each run starts a fresh simulated sensor with one fault
# drawn at random (or none), writes a GBL container of random program data (tools/gbl-make: the
# program refuses anything else before it opens the port), runs `flashwright-cli update --json`
# against it with the shortened
# bench timings (now and then with the serial-number step, now and then ended by SIGTERM or
# SIGINT at a random moment), and judges the outcome against what the sensor holds afterwards:
#
#   wrong success  the run says the firmware (or the serial number) is in, but the sensor holds
#                  another image (or number): must be 0
#   hang           the run did not end within the time limit (killed): must be 0
#   port held      the sensor still saw the port open after the run had ended (not counted
#                  after a hang-up of the sensor's own, when it stops watching): must be 0
#
# and prints the outcomes by fault, those three counts, and the percentiles of the run times.
# Exit status 1 when any of the three counts is not 0, and when every run ended in the same
# refusal (the runs then tested nothing). Needs: cmake --build <build> --target
# flashwright-cli sensor-sim gbl-make; python3. Run it niced on a loaded machine:
#   nice bench/reliability.sh build 300
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-300}"
seed="${3:-1}"
for f in "$build/bin/flashwright-cli" "$build/bin/sensor-sim" "$build/bin/gbl-make"; do
    [ -x "$f" ] || { echo "missing: $f (cmake --build $build --target flashwright-cli sensor-sim gbl-make)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }

exec python3 - "$build" "$runs" "$seed" <<'PYTHON'
import json, os, random, signal, subprocess, sys, tempfile, time

build, runs, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cli = os.path.join(build, "bin", "flashwright-cli")
sim = os.path.join(build, "bin", "sensor-sim")
gbl_make = os.path.join(build, "bin", "gbl-make")
rnd = random.Random(seed)

# Bench timings of the CLI: short pauses, few attempts, a short wait for the receiver's "C".
TIMING = "step=80,start=100,retry=10,attempts=4,openattempts=1,openpause=50,cwait=1500"
HANG_LIMIT = 40.0  # seconds; a run still going then counts as a hang

# Faults of the simulated sensor; each run draws one.
def faults(size):
    blocks = max(1, (size + 127) // 128)
    b = lambda: str(rnd.randint(1, blocks))
    return [
        ("none", []),
        ("nak", ["--nak-blocks", ",".join(b() for _ in range(rnd.randint(1, 4)))]),
        ("nak-limit", ["--nak-blocks", ",".join([b()] * 6)]),
        ("corrupt-text", ["--corrupt-every", str(rnd.randint(3, 40))]),
        ("drop-text", ["--drop-every", str(rnd.randint(3, 40))]),
        ("corrupt-xmodem", ["--corrupt-every", str(rnd.randint(2, 60)), "--fault-scope", "xmodem"]),
        ("drop-xmodem", ["--drop-every", str(rnd.randint(2, 60)), "--fault-scope", "xmodem"]),
        ("corrupt-all", ["--corrupt-every", str(rnd.randint(5, 80)), "--fault-scope", "all"]),
        ("answer-delay", ["--answer-delay-ms", str(rnd.choice([20, 60, 120]))]),
        ("ack-delay", ["--ack-delay-ms", str(rnd.choice([5, 100, 700]))]),
        ("echo", ["--echo"]),
        ("no-bootloader", ["--no-bootloader"]),
        ("hangup-block", ["--hangup-after-block", b()]),
        ("hangup-upload", ["--hangup-at-upload"]),
        ("no-receiver", ["--no-start-request"]),
        ("asking-upload", ["--start-in-upload"]),
        ("in-bootloader", ["--start-in-bootloader"]),
        ("loses-numbers", ["--ignore-number-writes"]),
        ("signal", []),
    ]

def padded(data):
    return data + b"\0" * ((-len(data)) % 128)

def read(path, binary=False):
    try:
        with open(path, "rb" if binary else "r") as f:
            return f.read()
    except OSError:
        return b"" if binary else ""

results = []  # (fault, outcome, seconds, wrong, hang, held)
started = time.monotonic()
for run in range(runs):
    work = tempfile.mkdtemp(prefix="fw-rel-")
    fw = os.path.join(work, "fw.gbl")
    made = subprocess.run([gbl_make, fw, "--size", str(rnd.randint(1, 12000)), "--seed", str(rnd.getrandbits(31))],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        print(f"run {run}: gbl-make failed: {made.stdout.decode(errors='replace').strip()}", file=sys.stderr)
        sys.exit(2)
    image = read(fw, True)
    size = len(image)
    name, options = rnd.choice(faults(size))
    link = os.path.join(work, "ttySIM")
    simproc = subprocess.Popen(
        [sim, "--link", link, "--log", os.path.join(work, "sim.log"), "--state", os.path.join(work, "state"),
         "--image-out", os.path.join(work, "image.bin"), "--c-interval-ms", "100", "--start-timeout-ms", "8000",
         "--rx-timeout-ms", "1000", "--serial", "25010001"] + options,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    line = simproc.stdout.readline().decode(errors="replace")
    if not line.startswith("READY"):
        print(f"run {run}: the simulated sensor did not start: {line.strip()}", file=sys.stderr)
        simproc.kill()
        sys.exit(2)
    serial_step = rnd.random() < 0.3
    serial = f"{rnd.randint(0, 9999):04d}"
    args = [cli, "update", "--port", "COM200", "--file", fw, "--json", "--timing", TIMING]
    if serial_step:
        args += ["--write-serial", "--serial", serial]
    env = dict(os.environ, FLASHWRIGHT_PORTS="200=" + link)
    t0 = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    sent_signal = None
    if name == "signal":
        time.sleep(rnd.uniform(0.05, 1.2))
        sent_signal = rnd.choice([signal.SIGINT, signal.SIGTERM])
        try:
            proc.send_signal(sent_signal)
        except ProcessLookupError:
            pass
    hang = False
    try:
        out, err = proc.communicate(timeout=HANG_LIMIT)
    except subprocess.TimeoutExpired:
        hang = True
        proc.kill()
        out, err = proc.communicate()
    seconds = time.monotonic() - t0
    time.sleep(0.15)  # the sensor notices the closing through inotify
    simproc.send_signal(signal.SIGTERM)
    try:
        simproc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        simproc.kill()
    log = read(os.path.join(work, "sim.log")).splitlines()
    ports = [l for l in log if l in ("PORT OPEN", "PORT CLOSED")]
    # After a hang-up of its own the sensor stops watching the port: nothing to tell there.
    held = bool(ports) and ports[-1] == "PORT OPEN" and "HANGUP" not in log
    state = dict(l.split("=", 1) for l in read(os.path.join(work, "state")).splitlines() if "=" in l)
    got = read(os.path.join(work, "image.bin"), True)
    try:
        j = json.loads(out.decode(errors="replace").strip().splitlines()[-1])
    except (ValueError, IndexError):
        j = {}
    code = proc.returncode
    if hang:
        outcome = "hang"
    elif code == 0:
        outcome = "ok"
    elif code in (130, 143):
        outcome = "cancelled"
    else:
        outcome = j.get("error") or f"exit-{code}"
    image_in = state.get("image_status") == "ok" and got == padded(image)
    wrong = False
    if code == 0 or j.get("firmware_updated"):
        wrong = not image_in
    if code == 0 and serial_step:
        wrong = wrong or state.get("serial") != time.strftime("%y%m") + serial
    results.append((name, outcome, seconds, wrong, hang, held))
    if wrong or hang or held:
        print(f"run {run} fault {name} {options}: outcome {outcome}, wrong {wrong}, hang {hang}, held {held};"
              f" kept in {work}", file=sys.stderr)
    else:
        subprocess.run(["rm", "-rf", work])

total = time.monotonic() - started
by_fault = {}
for name, outcome, *_ in results:
    by_fault.setdefault(name, {}).setdefault(outcome, 0)
    by_fault[name][outcome] += 1
print(f"{len(results)} runs in {total:.0f} s (seed {seed})")
print("outcomes by fault:")
for name in sorted(by_fault):
    counts = ", ".join(f"{o} {n}" for o, n in sorted(by_fault[name].items(), key=lambda x: -x[1]))
    print(f"  {name:15s} {sum(by_fault[name].values()):4d}: {counts}")
wrong = sum(r[3] for r in results)
hangs = sum(r[4] for r in results)
held = sum(r[5] for r in results)
print(f"wrong successes: {wrong}")
print(f"hangs: {hangs}")
print(f"ports left held: {held}")
times = sorted(r[2] for r in results)
def pct(p):
    return times[min(len(times) - 1, int(p / 100 * len(times)))]
print("run time: p50 %.2f s, p90 %.2f s, p99 %.2f s, max %.2f s" % (pct(50), pct(90), pct(99), times[-1]))
outcomes = {r[1] for r in results}
refused = len(results) > 1 and len(outcomes) == 1 and next(iter(outcomes)) not in ("ok", "cancelled")
if refused:
    print(f"every run ended in {next(iter(outcomes))}: nothing was tested")
sys.exit(1 if wrong or hangs or held or refused else 0)
PYTHON
