# Sourced by the benchmarks that shape a link of their own (slow-link.sh,
# delta-update-link.sh); `here` is the checkout.
#
# bench_enter_private_link BUILD PORT: run from the benchmark's top. The
# first time (outside) it checks the tools and root, builds the launcher and
# the development service for https://localhost:PORT in BUILD (Release,
# frame times on), and runs the calling script once more in a network
# namespace of its own on a private Xvfb display; it does not return. Inside
# it brings up loopback and sets build (absolute), launcher, service,
# launcher_build and the development PKI's variables.
bench_enter_private_link() {
  local build_dir=$1 bench_port=$2 tool
  if [ "${MOONVALE_BENCH_INNER:-}" != 1 ]; then
    for tool in Xvfb xdotool curl python3 openssl tc unshare ip; do
      command -v "$tool" >/dev/null || { echo "missing $tool (run ./scripts/install-deps)" >&2; exit 1; }
    done
    [ "$(id -u)" = 0 ] || { echo "needs root (a network namespace of its own, tc)" >&2; exit 1; }
    # Every option the benchmark depends on is set here, whatever the folder
    # held before: the service URL is compiled into the launcher.
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOONVALE_BUILD_BENCH=OFF \
      -DMOONVALE_BUILD_TESTS=OFF -DMOONVALE_BUILD_GUI=ON -DMOONVALE_SANITIZE=OFF \
      -DMOONVALE_SANITIZE_THREAD=OFF -DMOONVALE_FRAME_TIMES=ON \
      -DMOONVALE_SERVICE_URL="https://localhost:$bench_port" -DMOONVALE_CA_CERT= -DMOONVALE_RELEASE_PUBLIC_KEY= >/dev/null
    if ! cmake --build "$build_dir" -j "${MOONVALE_JOBS:-6}" --target moonvale-launcher moonvale-game-service \
        >"$build_dir/bench-build.log" 2>&1; then
      cat "$build_dir/bench-build.log" >&2
      exit 1
    fi
    MOONVALE_BENCH_INNER=1 exec unshare -n "$here/tests/support/with-xvfb.sh" "$0"
  fi
  ip link set lo up
  build=$(cd "$build_dir" && pwd)
  # shellcheck disable=SC1091
  . "$build/dev-pki.env"
  launcher=$build/src/moonvale-launcher
  service=$build/tools/game-service/moonvale-game-service
  launcher_build=$(sed -n 's/^LAUNCHER_BUILD:STRING=//p' "$build/CMakeCache.txt")
}
