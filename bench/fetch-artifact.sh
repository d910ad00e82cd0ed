#!/usr/bin/env bash
# Serves a 128 MiB artifact over TLS on loopback (nginx with the development
# certificate) and compares, in one run:
#   fetch_artifact          download, SHA-256 check, atomic install (flushed)
#   curl -o FILE && sha256sum FILE
#   curl -o /dev/null       the transfer alone
# Prints the median of RUNS runs each, the ratios, the peak resident memory
# of fetch_artifact, its growth over the same driver that only builds its
# connection (against the file's size; goal at most 16 MiB), and a
# breakdown of fetch_artifact's parts. Builds in
# build/bench-fetch (MOONVALE_BENCH_BUILD to change).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
runs=${RUNS:-5}
build=${MOONVALE_BENCH_BUILD:-build/bench-fetch}
size=134217728

for tool in nginx curl sha256sum /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run ./scripts/install-deps)" >&2; exit 1; }
done

# A build folder of its own, every option it depends on set here (the
# development PKI serves the certificate).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOONVALE_BUILD_BENCH=ON \
  -DMOONVALE_BUILD_TESTS=OFF -DMOONVALE_BUILD_GUI=OFF -DMOONVALE_SANITIZE=OFF \
  -DMOONVALE_SANITIZE_THREAD=OFF -DMOONVALE_FRAME_TIMES=OFF \
  -DMOONVALE_SERVICE_URL= -DMOONVALE_CA_CERT= -DMOONVALE_RELEASE_PUBLIC_KEY= >/dev/null
cmake --build "$build" -j 6 --target moonvale-fetch-bench >/dev/null
driver="$build/bench/fetch/moonvale-fetch-bench"
# shellcheck disable=SC1091
. "$build/dev-pki.env"

work=$(mktemp -d "$here/$build/fetch-bench.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/releases" "$work/install" "$work/curl" "$work/logs"
head -c "$size" /dev/urandom > "$work/artifact"
sha=$(sha256sum "$work/artifact" | cut -d' ' -f1)
mv "$work/artifact" "$work/www/releases/$sha.bin"
chmod -R a+rX "$work"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/logs;
  proxy_temp_path $work/logs;
  fastcgi_temp_path $work/logs;
  uwsgi_temp_path $work/logs;
  scgi_temp_path $work/logs;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $MOONVALE_DEV_SERVER_CERT;
    ssl_certificate_key $MOONVALE_DEV_SERVER_KEY;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/logs/error.log" &
nginx_pid=$!
url="https://localhost:$port"
for _ in $(seq 50); do
  curl -sf --cacert "$MOONVALE_DEV_CA_CERT" -o /dev/null -r 0-0 "$url/releases/$sha.bin" && break
  sleep 0.1
done

now_ms() { date +%s%N | cut -c1-13; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

fetch_times=() curl_sha_times=() curl_null_times=() peaks=()
for run in $(seq "$runs"); do
  # Each contender starts with no dirty pages of another one to flush.
  rm -f "$work/install/"*
  sync
  out=$(/usr/bin/time -f '%M' -o "$work/rss" "$driver" fetch "$url" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/install")
  fetch_times+=("$out")
  peaks+=("$(cat "$work/rss")")

  rm -f "$work/curl/"*
  sync
  start=$(now_ms)
  curl -sf --cacert "$MOONVALE_DEV_CA_CERT" -o "$work/curl/file" "$url/releases/$sha.bin" && sha256sum "$work/curl/file" >/dev/null
  curl_sha_times+=("$(( $(now_ms) - start ))")

  sync
  start=$(now_ms)
  curl -sf --cacert "$MOONVALE_DEV_CA_CERT" -o /dev/null "$url/releases/$sha.bin"
  curl_null_times+=("$(( $(now_ms) - start ))")
  echo "run $run: fetch_artifact ${out} ms, curl+sha256sum ${curl_sha_times[-1]} ms, curl -o /dev/null ${curl_null_times[-1]} ms"
done
/usr/bin/time -f '%M' -o "$work/rss" "$driver" idle "$url" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/install" >/dev/null
idle_peak=$(cat "$work/rss")
rm -f "$work/install/"* "$work/curl/"*
sync
breakdown=$("$driver" breakdown "$url" "$MOONVALE_DEV_CA_CERT" "$sha" "$size" "$work/install")

fetch=$(printf '%s\n' "${fetch_times[@]}" | median)
curl_sha=$(printf '%s\n' "${curl_sha_times[@]}" | median)
curl_null=$(printf '%s\n' "${curl_null_times[@]}" | median)
peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)
read -r part_transfer part_hash part_write <<<"$breakdown"

awk -v f="$fetch" -v cs="$curl_sha" -v cn="$curl_null" -v peak="$peak" -v idle="$idle_peak" -v size="$size" \
    -v t="$part_transfer" -v h="$part_hash" -v w="$part_write" -v runs="$runs" 'BEGIN {
  printf "128 MiB artifact over TLS on loopback, median of %d runs\n", runs
  printf "  fetch_artifact (download, verify, install)  %8.1f ms\n", f
  printf "  curl -o FILE && sha256sum FILE              %8.1f ms\n", cs
  printf "  curl -o /dev/null                           %8.1f ms\n", cn
  printf "  ratio fetch_artifact / (curl + sha256sum)   %8.2f   (target <= 0.80)\n", f / cs
  printf "  ratio fetch_artifact / curl -o /dev/null    %8.2f\n", f / cn
  printf "  peak RSS of fetch_artifact                  %8.1f MiB (target <= 168)\n", peak / 1024
  printf "  peak RSS of the driver without a download   %8.1f MiB\n", idle / 1024
  printf "  growth by the download                      %8.1f MiB = %.3f of the file (goal <= 16 MiB)\n", (peak - idle) / 1024, (peak - idle) * 1024 / size
  printf "breakdown of fetch_artifact (separate runs of each part)\n"
  printf "  transfer through the service connection     %8.1f ms\n", t
  printf "  SHA-256 of 128 MiB in memory                %8.1f ms\n", h
  printf "  atomic write: write, flush, rename          %8.1f ms\n", w
}'
