# The development game service for the benchmarks that install a release
# from it; sourced by them. The caller sets `service` (the service program),
# `launcher_build` (this build's number), `port` and `work` (a folder of its
# own), and has sourced the build's dev-pki.env.

service_pid=

# Publishes a release into $work/data: a SIZE-byte stand-in game of random
# bytes (its SHA-256 left in release_sha) and a small stand-in launcher of
# this build's number, so that no self-update starts.
bench_publish_release() {
  local size=$1
  head -c "$size" /dev/urandom >"$work/game.exe"
  printf 'stand-in launcher\n' >"$work/launcher.exe"
  release_sha=$(sha256sum "$work/game.exe" | cut -d' ' -f1)
  "$service" publish --data "$work/data" --secret-key "$MOONVALE_DEV_RELEASE_SECRET_KEY" --version 0.9.0 \
    --launcher-build "$launcher_build" --game "$work/game.exe" --launcher "$work/launcher.exe" >/dev/null
  rm -f "$work/game.exe"
}

bench_stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  service_pid=
}

# Starts the service on $port with the given options (a running one is
# stopped first); its first line goes to $work/service.out, its request log
# to $work/service.err. Ends the benchmark when it does not come up.
bench_start_service() {
  bench_stop_service
  "$service" --data "$work/data" --cert "$MOONVALE_DEV_SERVER_CERT" --key "$MOONVALE_DEV_SERVER_KEY" \
    --port "$port" "$@" >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 100); do
    grep -q '^listening on ' "$work/service.out" && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the service did not start (port $port in use?)" >&2
  cat "$work/service.err" >&2
  exit 1
}

# Makes an account of a random name and password, its login line kept in
# $work/login.json (mode 0600), and registers it with the running service.
bench_register_account() {
  (umask 077 && printf '{"username":"bench_%s","password":"%s"}\n' "$(openssl rand -hex 4)" \
    "$(openssl rand -hex 12)" >"$work/login.json")
  local status
  status=$(curl -s --cacert "$MOONVALE_DEV_CA_CERT" --max-time 30 -o /dev/null -w '%{http_code}' \
    -H 'Content-Type: application/json' --data-binary "@$work/login.json" "https://localhost:$port/register")
  [ "$status" = 200 ] || { echo "registering answered $status" >&2; exit 1; }
}
