#!/usr/bin/env bash
# A long, lossy link: two network namespaces of this script's own joined
# through wirefilter (80 ms round trip, 50 Mbit/s, a one-round-trip queue,
# random loss each way), a 64 MiB release on the development service in one
# and the clients in the other. At 0, 0.1, 0.5 and 1 % loss, in one run:
#   launcher        fetch_artifact of this checkout (sign-in, then download)
#   launcher-before fetch_artifact of the commit before several streams
#   curl            one stream
#   aria2c          -x 8 -s 8
# with the service sending with CUBIC (per route and on its sockets), and
# at each level curl and the launcher once more from a BBR sender. Each client gets at most
# CAP seconds; its rate is the bytes its tap received over the time it ran
# (Mbit/s of link bytes). Prints the rates and the ratios to the link and to
# the peers. Needs root; builds in build/bench-lossy and
# build/bench-lossy-before (git archive of BEFORE, default the commit with
# one stream).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cap=${CAP:-40}
before=${BEFORE:-6c64f87}
losses=${LOSSES:-0 0.1 0.5 1}
size=67108864
link_mbit=50

for tool in wirefilter vde_switch aria2c curl openssl ip python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run ./scripts/install-deps)" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "needs root (network namespaces of its own)" >&2; exit 1; }

configure() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOONVALE_BUILD_BENCH=ON \
    -DMOONVALE_BUILD_TESTS=OFF -DMOONVALE_BUILD_GUI=OFF -DMOONVALE_SANITIZE=OFF \
    -DMOONVALE_SANITIZE_THREAD=OFF -DMOONVALE_FRAME_TIMES=OFF \
    -DMOONVALE_SERVICE_URL= -DMOONVALE_CA_CERT= -DMOONVALE_RELEASE_PUBLIC_KEY= >/dev/null
}
build=build/bench-lossy
old=build/bench-lossy-before
configure . "$build"
cmake --build "$build" -j "${MOONVALE_JOBS:-4}" --target moonvale-fetch-bench moonvale-game-service >/dev/null
rm -rf "$old/src" && mkdir -p "$old/src"
git archive "$before" | tar -x -C "$old/src"
configure "$old/src" "$old/build"
cmake --build "$old/build" -j "${MOONVALE_JOBS:-4}" --target moonvale-fetch-bench >/dev/null
build=$(cd "$build" && pwd)
# shellcheck disable=SC1091
. "$build/dev-pki.env"
service=$build/tools/game-service/moonvale-game-service
launcher_build=$(sed -n 's/^LAUNCHER_BUILD:STRING=//p' "$build/CMakeCache.txt")
fetch_now=$build/bench/fetch/moonvale-fetch-bench
fetch_before=$(cd "$old/build" && pwd)/bench/fetch/moonvale-fetch-bench

work=$(mktemp -d "$build/lossy.XXXXXX")
ns_s=moonvale-lossy-s$$
ns_c=moonvale-lossy-c$$
addr_s=10.231.0.1
addr_c=10.231.0.2
port=8443
# shellcheck source=bench/development-service.sh
. "$here/bench/development-service.sh"

in_s() { ip netns exec "$ns_s" "$@"; }
in_c() { ip netns exec "$ns_c" "$@"; }
# Ends every process of one of the namespaces (only this script's run there).
end_processes_of() {
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null || true)
  [ -z "$pids" ] && return 0
  # shellcheck disable=SC2086
  kill $pids 2>/dev/null || true
  for _ in $(seq 50); do [ -z "$(ip netns pids "$1" 2>/dev/null)" ] && return 0; sleep 0.1; done
  # shellcheck disable=SC2046
  kill -9 $(ip netns pids "$1") 2>/dev/null || true
}
cleanup() {
  end_processes_of "$ns_c"
  end_processes_of "$ns_s"
  ip netns del "$ns_c" 2>/dev/null || true
  ip netns del "$ns_s" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$ns_s"
ip netns add "$ns_c"
in_s ip link set lo up
in_c ip link set lo up
in_s ip tuntap add dev tap-s mode tap
in_c ip tuntap add dev tap-c mode tap
in_s ip addr add "$addr_s/24" dev tap-s
in_c ip addr add "$addr_c/24" dev tap-c
in_s ip link set tap-s up
in_c ip link set tap-c up
in_s vde_switch --daemon --hub --tap tap-s --sock "$work/switch" --pidfile "$work/switch.pid" >/dev/null 2>&1

# The development CA's certificate for the service's address.
openssl req -new -key "$MOONVALE_DEV_SERVER_KEY" -subj /CN=lossy-link -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$MOONVALE_DEV_CA_CERT" -CAkey "$(dirname "$MOONVALE_DEV_CA_CERT")/ca.key" \
  -CAcreateserial -CAserial "$work/ca.srl" -days 2 -out "$work/server.pem" \
  -extfile <(printf 'subjectAltName=IP:%s\nextendedKeyUsage=serverAuth\n' "$addr_s") 2>/dev/null
url="https://$addr_s:$port"

start_link() { # LOSS
  end_processes_of "$ns_c"
  in_c setsid -f sh -c "sleep infinity | exec wirefilter -v '$work/switch:tap://tap-c' -d 40 -b 6250000 -c 500000 -l $1" \
    </dev/null >"$work/wirefilter.log" 2>&1
  sleep 1
}

sender() { # cubic|bbr: per route and on the service's sockets
  in_s ip route replace 10.231.0.0/24 dev tap-s proto kernel scope link src "$addr_s" congctl "$1"
  bench_stop_service
  rm -f "$work/service.out"
  ip netns exec "$ns_s" "$service" --data "$work/data" --cert "$work/server.pem" --key "$MOONVALE_DEV_SERVER_KEY" --host "$addr_s" \
    --port "$port" --congestion "$1" >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 100); do grep -q '^listening on ' "$work/service.out" 2>/dev/null && return 0; sleep 0.1; done
  echo "the service did not start" >&2; cat "$work/service.err" >&2; exit 1
}

# The release and an account.
bench_publish_release "$size"
sha=$release_sha
(umask 077 && printf '{"username":"bench_%s","password":"%s"}\n' "$(openssl rand -hex 4)" \
  "$(openssl rand -hex 12)" >"$work/login.json")

: >"$work/end-phase"
rx() { in_c cat /sys/class/net/tap-c/statistics/rx_bytes; }
now_ms() { date +%s%N | cut -c1-13; }
# Runs one client for at most cap seconds; prints its rate in Mbit/s: the
# file's size over the time it ran when it ended in time (for the
# launcher's driver, which prints "SIGN_IN FETCH FIRST_PROGRESS RECEIVED" in
# ms, the time of its download and install: the sign-in before is no part
# of it), otherwise the bytes the client's tap received in those seconds
# (headers and retransmissions included: generous to the client). The
# launcher's time from the last byte to the install goes to $work/end-phase.
measure() {
  rm -rf "$work/out" && mkdir -p "$work/out"
  local start_rx start end took bytes status=0
  start_rx=$(rx)
  start=$(now_ms)
  in_c timeout "$cap" "$@" >"$work/client.out" 2>/dev/null || status=$?
  end=$(now_ms)
  took=$(( end - start ))
  bytes=$(( $(rx) - start_rx ))
  if [ "$status" = 0 ]; then
    bytes=$size
    if [ "$(wc -w <"$work/client.out")" = 4 ]; then
      took=$(cut -d' ' -f2 "$work/client.out")
      awk '{ printf "%.0f ms\n", $2 - $4 }' "$work/client.out" >>"$work/end-phase"
    fi
  fi
  awk -v b="$bytes" -v t="$took" 'BEGIN { printf "%.1f\n", b * 8 / t / 1000 }'
}

start_link 0
sender cubic
status=$(in_c curl -s --cacert "$MOONVALE_DEV_CA_CERT" --max-time 30 -o /dev/null -w '%{http_code}' \
  -H 'Content-Type: application/json' --data-binary "@$work/login.json" "$url/register")
[ "$status" = 200 ] || { echo "registering answered $status" >&2; exit 1; }
# The service keeps tickets in memory: each start of it needs a new one.
sign_in() {
  local ticket
  ticket=$(in_c curl -s --cacert "$MOONVALE_DEV_CA_CERT" --max-time 30 -H 'Content-Type: application/json' \
    --data-binary "@$work/login.json" "$url/session" | python3 -c 'import json,sys; print(json.load(sys.stdin)["ticket"])')
  auth="Authorization: Bearer $ticket"
}
file="$url/releases/$sha.bin"

printf 'Mbit/s (one run each); link %s Mbit/s\n' "$link_mbit"
printf '%-6s %9s %16s %7s %7s %12s %13s\n' loss launcher launcher-before curl aria2c curl-bbr launcher-bbr
for loss in $losses; do
  start_link "$loss"
  sender cubic
  sign_in
  now=$(measure "$fetch_now" sign-in-fetch "$url" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/out" "$work/login.json")
  was=$(measure "$fetch_before" sign-in-fetch "$url" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/out" "$work/login.json")
  one=$(measure curl -s --cacert "$MOONVALE_DEV_CA_CERT" -H "$auth" -o /dev/null "$file")
  many=$(measure aria2c -q -x 8 -s 8 -k 1M --ca-certificate="$MOONVALE_DEV_CA_CERT" --header="$auth" \
    --allow-overwrite=true --auto-file-renaming=false -d "$work/out" -o game.bin "$file")
  sender bbr
  sign_in
  bbr=$(measure curl -s --cacert "$MOONVALE_DEV_CA_CERT" -H "$auth" -o /dev/null "$file")
  nbbr=$(measure "$fetch_now" sign-in-fetch "$url" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/out" "$work/login.json")
  printf '%-6s %9s %16s %7s %7s %12s %13s\n' "$loss%" "$now" "$was" "$one" "$many" "$bbr" "$nbbr"
  awk -v n="$now" -v w="$was" -v c="$one" -v a="$many" -v b="$bbr" -v nb="$nbbr" -v l="$link_mbit" 'BEGIN {
    printf "       launcher/link %.2f  launcher/aria2c %.2f  launcher/curl %.2f  launcher/before %.2f  before/aria2c %.2f  bbr: launcher/curl %.2f  curl/link %.2f\n",
      n / l, n / a, n / c, n / w, w / a, nb / b, b / l }'
done
printf 'the launcher from its last byte to the file installed (hash, flush, rename): %s\n' "$(tr '\n' ' ' <"$work/end-phase")"
