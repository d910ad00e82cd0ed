#!/usr/bin/env bash
# An update by patch against the whole file, over the same slow link: the
# launcher installs release 1 (a SIZE-byte stand-in game of random bytes),
# the service publishes release 2 (the same game with scattered edits, an
# inserted and a deleted block; the service makes the patch), and the
# launcher, started again with --login-stdin on a private Xvfb display over
# loopback shaped by tc to 4 Mbit/s in a network namespace of its own,
# updates the game:
#   by patch       the install folder holds release 1's game
#   whole file     an empty install folder, the same release and link
# Prints, for each, the time from reading the sign-in line to the first frame
# of the ready view (the launcher is built with MOONVALE_FRAME_TIMES=ON) and
# the requests for the patch and for the whole game, then the ratio of the
# two times. Memory: the launcher's peak resident size (VmHWM) in the update
# by patch, less its peak in a third run that finds release 2 installed and
# downloads nothing (the window, fonts and GL are the same in both; that run
# holds the new game once, to check it, so its size is added back), against
# old + new + patch bytes (goal: at most that plus 32 MiB).
# Needs root (network namespace, tc). SIZE: MOONVALE_BENCH_GAME_SIZE (bytes,
# default 32 MiB; 134217728 for a game of the largest size takes about 5
# minutes for the whole file alone).
# Usage: bench/delta-update-link.sh   (build folder build/bench-delta-link)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${MOONVALE_BENCH_BUILD:-build/bench-delta-link}
port=47473
size=${MOONVALE_BENCH_GAME_SIZE:-33554432}

# shellcheck source=bench/private-link.sh
. "$here/bench/private-link.sh"
bench_enter_private_link "$build" "$port"

work=$(mktemp -d "$build/delta-link.XXXXXX")
# shellcheck source=bench/development-service.sh
. "$here/bench/development-service.sh"
cleanup() {
  bench_stop_service
  tc qdisc del dev lo root 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The two builds of the game: random bytes, then 300 edits of 64 bytes
# scattered over it, 1 MiB inserted at a third and 256 KiB deleted at two
# thirds (the size stays within the largest a release may name).
head -c "$size" /dev/urandom >"$work/game-1.exe"
python3 - "$work/game-1.exe" "$work/game-2.exe" <<'EOF'
import os, random, sys
data = bytearray(open(sys.argv[1], "rb").read())
rng = random.Random(7)
for _ in range(300):
    at = rng.randrange(0, len(data) - 64)
    data[at:at + 64] = os.urandom(64)
third = len(data) // 3
data[third:third] = os.urandom(1 << 20)
cut = 2 * len(data) // 3
del data[cut:cut + (1 << 18) + (1 << 20)]
open(sys.argv[2], "wb").write(bytes(data))
EOF
printf 'stand-in launcher\n' >"$work/launcher.exe"
publish() {
  "$service" publish --data "$work/data" --secret-key "$MOONVALE_DEV_RELEASE_SECRET_KEY" --version "0.9.$1" \
    --launcher-build "$launcher_build" --game "$work/game-$1.exe" --launcher "$work/launcher.exe" >/dev/null
}

# Seconds from the launcher's sign-in line to its first ready-view frame in
# the install folder under APPDATA, once the manifest of REVISION is there,
# and the launcher's peak resident size in KiB.
launcher_time() {
  local appdata=$1 revision=$2 record=$work/record peak=0
  local installed="$appdata/Moonvale Duels/installed/windows-x64"
  sync
  LOCALAPPDATA=$appdata "$launcher" --login-stdin <"$work/login.json" 2>"$record" &
  local app=$!
  for _ in $(seq 12000); do
    [ -e "$installed/$revision.json" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$app/status" 2>/dev/null || echo 0)
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill "$app" 2>/dev/null || true
  wait "$app" || true
  python3 - "$record" "${peak:-0}" <<'EOF'
import sys
first = {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 3 and parts[0] == "frame-record":
        first.setdefault(parts[1], int(parts[2]) / 1e9)
if "sign-in-line-read" not in first or "ready-shown" not in first:
    sys.exit("the launcher never showed the ready view")
print(f"{first['ready-shown'] - first['sign-in-line-read']:.2f} {sys.argv[2]}")
EOF
}

requests_for() { grep -c "^GET /releases/$1.bin " "$work/service.err" || true; }

publish 1
bench_start_service
bench_register_account
mkdir -p "$work/patched" "$work/whole"
launcher_time "$work/patched" 1 >/dev/null
publish 2
game_2=$(sha256sum "$work/game-2.exe" | cut -d' ' -f1)
patch=$(python3 - "$work/data/releases/windows-x64.json" <<'EOF'
import json, sys
game = json.loads(json.load(open(sys.argv[1]))["payload"])["game"]
patches = game.get("patches") or []
print(f"{patches[0]['sha256']} {patches[0]['size']}" if patches else "none 0")
EOF
)
patch_sha=${patch% *}
patch_size=${patch#* }
[ "$patch_sha" != none ] || { echo "the service made no patch for release 2" >&2; exit 1; }

tc qdisc replace dev lo root tbf rate 4mbit burst 256kb latency 1s
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
by_patch=$(launcher_time "$work/patched" 2)
patch_calls=$(requests_for "$patch_sha")
whole_calls_after_patch=$(requests_for "$game_2")
whole=$(launcher_time "$work/whole" 2)
whole_calls=$(( $(requests_for "$game_2") - whole_calls_after_patch ))
tc qdisc del dev lo root
idle=$(launcher_time "$work/patched" 2)
cmp -s "$work/game-2.exe" "$work/patched/Moonvale Duels/installed/windows-x64/$game_2.exe" ||
  { echo "the game installed by patch is not release 2's" >&2; exit 1; }

# shellcheck disable=SC2086 # each time comes with its peak
python3 - "$size" "$patch_size" $by_patch $whole "$patch_calls" "$whole_calls_after_patch" "$whole_calls" $idle \
  "$(stat -c %s "$work/game-2.exe")" <<'EOF'
import sys
size, patch_size = int(sys.argv[1]), int(sys.argv[2])
by_patch, patch_peak, whole = float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
patch_calls, whole_after_patch, whole_calls = sys.argv[7:10]
idle_peak, new_size = int(sys.argv[11]), int(sys.argv[12])
print(f"game {size} bytes, patch {patch_size} bytes ({size / patch_size:.1f} times smaller), link 4 Mbit/s")
print(f"by patch:   sign-in to ready {by_patch:.2f} s ({patch_calls} requests for the patch, "
      f"{whole_after_patch} for the whole game)")
print(f"whole file: sign-in to ready {whole:.2f} s ({whole_calls} requests for the whole game)")
print(f"whole file / by patch: {whole / by_patch:.1f}")
mib = 1 << 20
# The run without an update holds the new game once, for its check.
extra = (patch_peak - idle_peak) * 1024 + new_size
inputs = size + new_size + patch_size
print(f"memory: peak in the update by patch {patch_peak / 1024:.0f} MiB, without an update {idle_peak / 1024:.0f} MiB; "
      f"the update's share {extra / mib:.0f} MiB against old + new + patch {inputs / mib:.0f} MiB "
      f"(ratio {extra / inputs:.2f}; goal: at most {(inputs + 32 * mib) / mib:.0f} MiB)")
EOF
echo "load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
