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
# Needs root (network namespace, tc). Takes about 12 minutes.
# Usage: bench/slow-link.sh   (build folder build/bench-slow)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${MOONVALE_BENCH_BUILD:-build/bench-slow}
port=47463
size=134217728
cut=33554432

if [ "${MOONVALE_BENCH_INNER:-}" != 1 ]; then
  for tool in Xvfb xdotool curl python3 openssl tc unshare ip; do
    command -v "$tool" >/dev/null || { echo "missing $tool (run ./scripts/install-deps)" >&2; exit 1; }
  done
  [ "$(id -u)" = 0 ] || { echo "needs root (a network namespace of its own, tc)" >&2; exit 1; }
  # Every option this benchmark depends on is set here, whatever the folder
  # held before: the service URL is compiled into the launcher.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOONVALE_BUILD_BENCH=OFF \
    -DMOONVALE_BUILD_TESTS=OFF -DMOONVALE_BUILD_GUI=ON -DMOONVALE_SANITIZE=OFF \
    -DMOONVALE_SANITIZE_THREAD=OFF -DMOONVALE_FRAME_TIMES=ON \
    -DMOONVALE_SERVICE_URL="https://localhost:$port" -DMOONVALE_CA_CERT= -DMOONVALE_RELEASE_PUBLIC_KEY= >/dev/null
  if ! cmake --build "$build" -j 6 --target moonvale-launcher moonvale-game-service \
      >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    exit 1
  fi
  MOONVALE_BENCH_INNER=1 exec unshare -n "$here/tests/support/with-xvfb.sh" "$0"
fi

ip link set lo up
build=$(cd "$build" && pwd)
# shellcheck disable=SC1091
. "$build/dev-pki.env"
launcher=$build/src/moonvale-launcher
service=$build/tools/game-service/moonvale-game-service
launcher_build=$(sed -n 's/^LAUNCHER_BUILD:STRING=//p' "$build/CMakeCache.txt")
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
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
