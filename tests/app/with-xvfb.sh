#!/usr/bin/env bash
# Runs a command against a private Xvfb display of its own (1280x800, 24-bit)
# and stops the server afterwards. Exits with the command's status.
set -euo pipefail
fd_file=$(mktemp)
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$fd_file" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fd_file"' EXIT
for _ in $(seq 1 200); do
  [ -s "$fd_file" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.025
done
[ -s "$fd_file" ] || { echo "Xvfb named no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$fd_file")"
"$@"
