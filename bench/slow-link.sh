#!/usr/bin/env bash
# The launcher installing a 128 MiB release from the development service
# over a slow link, with the launcher's real call bounds (120 s for a whole
# call, 8 s to connect), in a network namespace of its own whose loopback tc
# shapes. Two links:
#   4 Mbit/s             the transfer needs about 270 s, so each call ends by
#                        its 120-second bound and the next asks for the rest
#   16 Mbit/s, cut       the service breaks each reply off after 32 MiB
# For each link, in this order: the transfer floor, measured as curl
# fetching the same file over the same link (no cuts), then the launcher with
# "--login-stdin" and an empty install folder on a private Xvfb display,
# from reading the sign-in line to the first frame of the ready view (the
# launcher is built with MOONVALE_FRAME_TIMES=ON, which records both). Prints
# the nominal floor (size / rate), the measured floor, the launcher's time,
# their ratio (goal: at most 1.05) and the number of requests for the file.
# Then, at 16 Mbit/s without cuts, against curl's floor on that link:
#   closed half-way      the launcher ended with Escape once half the file
#                        is kept, left closed for 5 s and started again:
#                        the time it ran (sign-in to the close, plus
#                        sign-in to ready) against the floor (goal 1.05)
#   5 s outage           the loopback address (every route to the service)
#                        taken away for 5 s once half the file is kept:
#                        sign-in to ready against floor + 5 s + 10 s
# Needs root (network namespace, tc). Takes about 16 minutes.
# Usage: bench/slow-link.sh   (build folder build/bench-slow)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${MOONVALE_BENCH_BUILD:-build/bench-slow}
port=47463
size=134217728
cut=33554432

# shellcheck source=bench/private-link.sh
. "$here/bench/private-link.sh"
bench_enter_private_link "$build" "$port"
origin="https://localhost:$port"

work=$(mktemp -d "$build/slow-link.XXXXXX")
# shellcheck source=bench/development-service.sh
. "$here/bench/development-service.sh"
cleanup() {
  bench_stop_service
  tc qdisc del dev lo root 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bench_publish_release "$size"
sha=$release_sha
bench_start_service
bench_register_account

shape() {
  tc qdisc replace dev lo root tbf rate "$1" burst 256kb latency 1s
}

now() { date +%s.%N; }

# Seconds curl takes for the file over the link as it is now.
curl_floor() {
  local ticket start
  ticket=$(curl -s --cacert "$MOONVALE_DEV_CA_CERT" --max-time 60 -H 'Content-Type: application/json' \
    --data-binary "@$work/login.json" "$origin/session" | python3 -c 'import json,sys; print(json.load(sys.stdin)["ticket"])')
  start=$(now)
  curl -s --fail --cacert "$MOONVALE_DEV_CA_CERT" -H "Authorization: Bearer $ticket" -o /dev/null \
    "$origin/releases/$sha.bin"
  python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$start" "$(now)"
}

# Seconds from the launcher's sign-in line to its first ready-view frame,
# with an empty install folder.
launcher_time() {
  local appdata=$work/appdata record=$work/record
  rm -rf "$appdata" && mkdir -p "$appdata"
  local installed="$appdata/Moonvale Duels/installed"
  sync
  LOCALAPPDATA=$appdata "$launcher" --login-stdin <"$work/login.json" 2>"$record" &
  local app=$!
  # The manifest is written just before the ready record is handed over.
  for _ in $(seq 6000); do
    [ -n "$(find "$installed" -name '*.json' 2>/dev/null)" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill "$app" 2>/dev/null || true
  wait "$app" || true
  rm -rf "$appdata"
  python3 - "$record" <<'EOF'
import sys
first = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 3 and parts[0] == "frame-record":
        first.setdefault(parts[1], int(parts[2]) / 1e9)
if "sign-in-line-read" not in first or "ready-shown" not in first:
    sys.exit("the launcher never showed the ready view")
print(f"{first['ready-shown'] - first['sign-in-line-read']:.2f}")
EOF
}

# Seconds since an arbitrary start on the clock the frame record uses.
monotonic() { python3 -c 'import time; print(time.monotonic_ns() / 1e9)'; }

# Starts the launcher with "--login-stdin" on the install folder of $work,
# its frame record going to the file, and sets app to its process id.
start_launcher() {
  LOCALAPPDATA=$work/appdata "$launcher" --login-stdin <"$work/login.json" 2>"$1" &
  app=$!
}

# Waits until the kept file of the download holds half the file.
wait_for_half_kept() {
  local kept
  for _ in $(seq 6000); do
    kept=$(stat -c %s "$work/appdata/Moonvale Duels/installed/windows-x64/$sha.partial" 2>/dev/null || echo 0)
    [ "$kept" -ge $((size / 2)) ] && return 0
    kill -0 "$app" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

close_launcher() {
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill "$app" 2>/dev/null || true
  wait "$app" || true
}

# Waits for the ready view (the manifest is written just before it), then
# ends the launcher.
wait_for_ready_and_close() {
  for _ in $(seq 6000); do
    [ -n "$(find "$work/appdata" -name '*.json' 2>/dev/null)" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  close_launcher
}

# The moment of the first entry of that name in a frame record, in seconds.
record_moment() {
  python3 - "$1" "$2" <<'EOF'
import sys
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 3 and parts[0] == "frame-record" and parts[1] == sys.argv[2]:
        print(int(parts[2]) / 1e9)
        break
else:
    sys.exit(f"no {sys.argv[2]} in the frame record")
EOF
}

# The install closed at half-way and started again: the seconds it ran.
closed_and_continued() {
  rm -rf "$work/appdata" && mkdir -p "$work/appdata"
  sync
  start_launcher "$work/record.1"
  wait_for_half_kept || { echo "half the file was never kept" >&2; return 1; }
  local closed
  closed=$(monotonic)
  close_launcher
  sleep 5
  start_launcher "$work/record.2"
  wait_for_ready_and_close
  python3 -c "import sys; a, b, c, d = map(float, sys.argv[1:]); print(f'{(b - a) + (d - c):.2f}')" \
    "$(record_moment "$work/record.1" sign-in-line-read)" "$closed" \
    "$(record_moment "$work/record.2" sign-in-line-read)" "$(record_moment "$work/record.2" ready-shown)"
  rm -rf "$work/appdata"
}

# The install with every route to the service gone for 5 s at half-way:
# sign-in to ready in seconds.
with_outage() {
  rm -rf "$work/appdata" && mkdir -p "$work/appdata"
  sync
  start_launcher "$work/record"
  wait_for_half_kept || { echo "half the file was never kept" >&2; return 1; }
  ip addr del 127.0.0.1/8 dev lo
  sleep 5
  ip addr add 127.0.0.1/8 dev lo
  wait_for_ready_and_close
  python3 -c "import sys; a, b = map(float, sys.argv[1:]); print(f'{b - a:.2f}')" \
    "$(record_moment "$work/record" sign-in-line-read)" "$(record_moment "$work/record" ready-shown)"
  rm -rf "$work/appdata"
}

# One link: RATE in tc's notation, its bits per second, and the service
# options for the launcher's run.
measure() {
  local name=$1 rate=$2 bits=$3
  shift 3
  bench_start_service
  shape "$rate"
  local floor launcher_seconds calls
  floor=$(curl_floor)
  bench_start_service "$@"
  launcher_seconds=$(launcher_time)
  calls=$(grep -c "^GET /releases/$sha.bin " "$work/service.err" || true)
  tc qdisc del dev lo root
  python3 - "$name" "$size" "$bits" "$floor" "$launcher_seconds" "$calls" <<'EOF'
import sys
name, size, bits, floor, launcher, calls = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), *map(float, sys.argv[4:6]), sys.argv[6]
print(f"{name}: nominal floor {size * 8 / bits:.1f} s, curl {floor:.1f} s, launcher sign-in to ready {launcher:.1f} s "
      f"in {calls} requests; launcher / curl {launcher / floor:.3f} (goal <= 1.05)")
EOF
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
measure "4 Mbit/s" 4mbit 4000000
measure "16 Mbit/s, cut every 32 MiB" 16mbit 16000000 --cut-after "$cut,$cut,$cut,$cut"
bench_start_service
shape 16mbit
floor=$(curl_floor)
bench_start_service
closed_seconds=$(closed_and_continued)
calls_closed=$(grep -c "^GET /releases/$sha.bin " "$work/service.err" || true)
bench_start_service
outage_seconds=$(with_outage)
calls_outage=$(grep -c "^GET /releases/$sha.bin " "$work/service.err" || true)
tc qdisc del dev lo root
python3 - "$floor" "$closed_seconds" "$calls_closed" "$outage_seconds" "$calls_outage" <<'EOF'
import sys
floor, closed, calls_closed, outage, calls_outage = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3], float(sys.argv[4]), sys.argv[5]
print(f"16 Mbit/s, closed half-way for 5 s: curl {floor:.1f} s, launcher running {closed:.1f} s in {calls_closed} requests; "
      f"launcher / curl {closed / floor:.3f} (goal <= 1.05)")
print(f"16 Mbit/s, 5 s outage half-way: curl {floor:.1f} s, launcher sign-in to ready {outage:.1f} s in {calls_outage} requests; "
      f"(launcher - 5 s) - curl {outage - 5 - floor:.1f} s (goal <= 10 s)")
EOF
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
