#!/usr/bin/env bash
# Frames of the launcher window while it installs a 128 MiB release from the
# development service, on a private Xvfb display. Each run, in this order:
#   peer      the launcher's own sign-in request, then fetch_artifact of the
#             same 128 MiB file alone (moonvale-fetch-bench sign-in-fetch)
#   job       the launcher's sign-in job alone, without a window
#             (moonvale-fetch-bench pipeline)
#   launcher  "--login-stdin" with an empty install folder: signs in, checks
#             the release, downloads and installs the game, shows PLAY; one
#             second of the ready view, then Escape
# The launcher is built with MOONVALE_FRAME_TIMES=ON, which records the
# frame loop's timestamps and prints them at exit. Printed per run: frame
# intervals during the download (from reading the sign-in line to the first
# ready-view frame) as median, 99th percentile and longest, the same for the
# ready view that follows (the peer for frames), where a download frame's
# time goes (the launcher's own work, GL flush and swap), and sign-in-to-ready
# against sign-in plus fetch_artifact and against the job without a window,
# split into sign-in and first bytes, transfer, and check and install.
# Targets: p99 < 20 ms, longest < 50 ms at 60 frames a second, sign-in-to-ready
# <= 1.1 x (sign-in + fetch_artifact). The last lines give the medians over
# the runs: the flush of 128 MiB to disk varies from run to run on a shared
# machine, so single runs of sign-in-to-ready scatter.
# With MOONVALE_FRAMES_COMPARE_THREADS=N each run also starts the launcher
# with LP_NUM_THREADS=N (the two take turns at going first) and the summary
# gives the ratios between the two: N=15 on a 15-core machine is Mesa's
# default that the launcher otherwise limits.
# Usage: bench/frames-during-download.sh   (RUNS=7, build folder
# build/bench-frames, service port MOONVALE_FRAMES_PORT=47453)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
runs=${RUNS:-7}
build=${MOONVALE_BENCH_BUILD:-build/bench-frames}
port=${MOONVALE_FRAMES_PORT:-47453}
size=134217728

if [ "${MOONVALE_BENCH_INNER:-}" != 1 ]; then
  for tool in Xvfb xdotool curl python3 openssl; do
    command -v "$tool" >/dev/null || { echo "missing $tool (run ./scripts/install-deps)" >&2; exit 1; }
  done
  # Every option this benchmark depends on is set here, whatever the folder
  # held before: the service URL is compiled into the launcher.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOONVALE_BUILD_BENCH=ON \
    -DMOONVALE_BUILD_TESTS=OFF -DMOONVALE_BUILD_GUI=ON -DMOONVALE_SANITIZE=OFF \
    -DMOONVALE_SANITIZE_THREAD=OFF -DMOONVALE_FRAME_TIMES=ON \
    -DMOONVALE_SERVICE_URL="https://localhost:$port" -DMOONVALE_CA_CERT= -DMOONVALE_RELEASE_PUBLIC_KEY= >/dev/null
  if ! cmake --build "$build" -j 6 --target moonvale-launcher moonvale-game-service moonvale-fetch-bench \
      >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    exit 1
  fi
  MOONVALE_BENCH_INNER=1 exec "$here/tests/support/with-xvfb.sh" "$0"
fi

build=$(cd "$build" && pwd)
# shellcheck disable=SC1091
. "$build/dev-pki.env"
launcher=$build/src/moonvale-launcher
service=$build/tools/game-service/moonvale-game-service
driver=$build/bench/fetch/moonvale-fetch-bench
launcher_build=$(sed -n 's/^LAUNCHER_BUILD:STRING=//p' "$build/CMakeCache.txt")
origin="https://localhost:$port"

work=$(mktemp -d "$build/frames-bench.XXXXXX")
# shellcheck source=bench/development-service.sh
. "$here/bench/development-service.sh"
cleanup() {
  bench_stop_service
  rm -rf "$work"
}
trap cleanup EXIT

bench_publish_release "$size"
sha=$release_sha
bench_start_service
bench_register_account

# One launcher run against an empty install folder, analysed into the
# figures file: LABEL names it, THREADS (may be empty) is the LP_NUM_THREADS
# it starts with.
launcher_run() {
  local label=$1 threads=$2 appdata=$work/appdata record=$work/record
  rm -rf "$appdata" && mkdir -p "$appdata"
  local installed="$appdata/Moonvale Duels/installed"
  sync
  if [ -n "$threads" ]; then
    LP_NUM_THREADS=$threads LOCALAPPDATA=$appdata "$launcher" --login-stdin <"$work/login.json" 2>"$record" &
  else
    LOCALAPPDATA=$appdata "$launcher" --login-stdin <"$work/login.json" 2>"$record" &
  fi
  local app=$!
  # The manifest is written just before the ready record is handed over.
  for _ in $(seq 1200); do
    [ -n "$(find "$installed" -name '*.json' 2>/dev/null)" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    kill "$app"
    echo "run $run ($label): the launcher did not close on Escape" >&2
  fi
  wait "$app" || true
  rm -rf "$appdata"
  python3 "$here/bench/frames/run_figures.py" "$record" "$run" "$label" "$peer_sign_in" "$peer_fetch" \
    "$peer_first" "$peer_received" "$pipeline" >>"$work/figures"
}

compare=${MOONVALE_FRAMES_COMPARE_THREADS:-}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for run in $(seq "$runs"); do
  rm -rf "$work/peer" && mkdir "$work/peer"
  sync
  peer=$("$driver" sign-in-fetch "$origin" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/peer" "$work/login.json")
  read -r peer_sign_in peer_fetch peer_first peer_received <<<"$peer"
  rm -rf "$work/peer" "$work/pipeline" && mkdir "$work/pipeline"
  sync
  pipeline=$("$driver" pipeline "$work/pipeline" "$work/login.json")
  rm -rf "$work/pipeline"
  # With a comparison, the two launchers take turns at going first.
  if [ -n "$compare" ] && [ $((run % 2)) = 0 ]; then
    launcher_run "LP_NUM_THREADS=$compare" "$compare"
    launcher_run launcher ""
  else
    launcher_run launcher ""
    if [ -n "$compare" ]; then launcher_run "LP_NUM_THREADS=$compare" "$compare"; fi
  fi
done
python3 "$here/bench/frames/summary.py" "$work/figures"
echo "load average before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
