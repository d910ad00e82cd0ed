#!/usr/bin/env bash
# Binary patches of the launcher's format (moonvale-release make-patch, and
# apply_binary_patch of the launcher) against bsdiff, xdelta3 -9 with a
# source window covering the old file, and zstd -19 --long --patch-from,
# each run on the same pairs in the same run:
#   (a) the Windows launcher built from the commits OLD_COMMIT and NEW_COMMIT
#       (./scripts/build-windows of each, cached in build/bench-delta),
#   (b) a generated pair of 128 MiB from this machine's executables
#       (bench/delta/make-pair.py: scattered edits, inserted, deleted and
#       moved blocks, shifted 4-byte values in three 8 MiB regions),
#   (c) the Windows stand-in game of the same two builds.
# For each: patch sizes, the time and peak memory (GNU time) to make and to
# apply, the ratios of ours to each tool, and whether every tool gave the
# new file back. Goals: our patch at most the smallest of the three; our
# apply at most 1 s for 128 MiB; making at most 3 minutes and 4 GiB.
# The tools come from bench/delta/packages.txt (installed here; the product
# does not depend on them). At the end bench/delta-update-link.sh runs, when
# it exists. MOONVALE_BENCH_PAIRS=a,b,c picks pairs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

OLD_COMMIT=9554218 # "Merge branch 'shipping'", 30 December
NEW_COMMIT=1c94a45 # "The accessibility bridge is opened ...", 2 January
pairs=${MOONVALE_BENCH_PAIRS:-a,b,c}
root=$here/build/bench-delta
mkdir -p "$root"

missing=()
for p in $(sed -e 's/#.*//' bench/delta/packages.txt); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
./scripts/install-deps

# A Release tree of its own, every option it depends on set here.
tools=$root/tools
cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOONVALE_BUILD_BENCH=ON \
  -DMOONVALE_BUILD_TESTS=OFF -DMOONVALE_BUILD_GUI=OFF -DMOONVALE_SANITIZE=OFF \
  -DMOONVALE_SANITIZE_THREAD=OFF -DMOONVALE_FRAME_TIMES=OFF >/dev/null
cmake --build "$tools" -j 6 --target moonvale-release moonvale-apply-patch-bench >/dev/null
release_tool=$tools/tools/release/moonvale-release
apply_bench=$tools/bench/delta/moonvale-apply-patch-bench

# The Windows programs of a commit, built once: a clone of this repository
# at that commit, built with its own scripts/build-windows against a copy
# of the library prefix (an older script would rewrite the shared one).
windows_build() {
  local commit=$1 src=$root/src-$1 out=$root/windows-$1
  if [ ! -f "$out/src/moonvale-launcher.exe" ] || [ ! -f "$out/tools/game-stub/moonvale-game-stub.exe" ]; then
    if [ ! -d "$root/windows-deps/prefix" ]; then
      ./scripts/windows-deps build/windows-deps
      cp -a build/windows-deps "$root/windows-deps"
    fi
    [ -d "$src" ] || git clone -q --shared --no-checkout . "$src"
    git -C "$src" checkout -q --detach "$commit"
    echo "building the Windows programs of $commit (log: $out.log)"
    (cd "$src" && MOONVALE_WINDOWS_DEPS_DIR=$root/windows-deps ./scripts/build-windows "$out") >"$out.log" 2>&1 ||
      { tail -n 30 "$out.log" >&2; exit 1; }
  fi
}

# measure NAME COMMAND...: runs it under GNU time; sets seconds (wall time,
# to the millisecond) and peak (resident KiB).
measure() {
  local log=$work/time-$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$log" "$@" >"$work/out" 2>"$work/err" || {
    cat "$work/err" >&2
    return 1
  }
  end=$(date +%s%N)
  seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  peak=$(tail -n 1 "$log")
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

compare_pair() {
  local name=$1 old=$2 new=$3
  local size_old size_new
  size_old=$(stat -c %s "$old") size_new=$(stat -c %s "$new")
  # zstd's window must cover the new file after the old one.
  local log=10
  while [ $((1 << log)) -lt $((size_old + size_new)) ]; do log=$((log + 1)); done
  local block=$((size_old > 1048576 ? size_old : 1048576))

  echo
  echo "== $name: old $size_old bytes, new $size_new bytes (zstd -19 -T4 alone: $(zstd -19 -q -c -T4 "$new" | wc -c) bytes)"
  printf '%-22s %12s %9s %9s %9s %9s %s\n' tool "patch bytes" "make s" "make MiB" "apply s" "apply MiB" "same file"
  declare -A bytes
  local tool
  for tool in ours bsdiff xdelta3 zstd; do
    local patch=$work/$tool.patch out=$work/$tool.out make_s make_k apply_s apply_k inner=""
    rm -f "$patch" "$out"
    case $tool in
    ours)
      measure make "$release_tool" make-patch "$old" "$new" "$patch"
      make_s=$seconds make_k=$peak
      measure apply "$apply_bench" "$old" "$patch" "$size_new" "$out"
      apply_s=$seconds apply_k=$peak inner=$(cat "$work/out")
      ;;
    bsdiff)
      measure make bsdiff "$old" "$new" "$patch"
      make_s=$seconds make_k=$peak
      measure apply bspatch "$old" "$out" "$patch"
      apply_s=$seconds apply_k=$peak
      ;;
    xdelta3)
      measure make xdelta3 -e -9 -B "$block" -f -s "$old" "$new" "$patch"
      make_s=$seconds make_k=$peak
      measure apply xdelta3 -d -B "$block" -f -s "$old" "$patch" "$out"
      apply_s=$seconds apply_k=$peak
      ;;
    zstd)
      measure make zstd -19 -q -f --single-thread --long="$log" --patch-from="$old" "$new" -o "$patch"
      make_s=$seconds make_k=$peak
      measure apply zstd -d -q -f --long="$log" --patch-from="$old" "$patch" -o "$out"
      apply_s=$seconds apply_k=$peak
      ;;
    esac
    bytes[$tool]=$(stat -c %s "$patch")
    local same=no
    cmp -s "$out" "$new" && same=yes
    [ "$same" = yes ] || status=1
    printf '%-22s %12s %9s %9s %9s %9s %s\n' "$tool" "${bytes[$tool]}" "$make_s" "$(mib "$make_k")" "$apply_s" \
      "$(mib "$apply_k")" "$same"
    if [ "$tool" = ours ]; then
      printf '%-22s %12s %9s %9s %9s\n' "  (apply_binary_patch)" "" "" "" "$inner"
      ours_make_s=$make_s ours_make_k=$make_k ours_apply_s=$apply_s ours_inner=$inner
    else
      eval "${tool}_make_s=\$make_s ${tool}_apply_s=\$apply_s"
    fi
  done
  local smallest=${bytes[bsdiff]}
  for tool in xdelta3 zstd; do
    [ "${bytes[$tool]}" -lt "$smallest" ] && smallest=${bytes[$tool]}
  done
  echo "patch size, ours / bsdiff $(ratio "${bytes[ours]}" "${bytes[bsdiff]}"), / xdelta3 $(ratio "${bytes[ours]}" "${bytes[xdelta3]}"), / zstd $(ratio "${bytes[ours]}" "${bytes[zstd]}"), / smallest of the three $(ratio "${bytes[ours]}" "$smallest") (goal <= 1)"
  echo "make time, ours / bsdiff $(ratio "$ours_make_s" "$bsdiff_make_s"), / xdelta3 $(ratio "$ours_make_s" "$xdelta3_make_s"), / zstd $(ratio "$ours_make_s" "$zstd_make_s")"
  echo "apply time (whole process), ours / bspatch $(ratio "$ours_apply_s" "$bsdiff_apply_s"), / xdelta3 $(ratio "$ours_apply_s" "$xdelta3_apply_s"), / zstd $(ratio "$ours_apply_s" "$zstd_apply_s")"
  if [ "$size_new" -ge 100000000 ]; then
    echo "128 MiB goals: apply_binary_patch $ours_inner s (goal <= 1), make $ours_make_s s (goal <= 180), make peak $(mib "$ours_make_k") MiB (goal <= 4096)"
  fi
  [ "${bytes[ours]}" -le "$smallest" ] || echo "GOAL MISSED: our patch is $(ratio "${bytes[ours]}" "$smallest") times the smallest"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
if [[ $pairs == *a* || $pairs == *c* ]]; then
  windows_build "$OLD_COMMIT"
  windows_build "$NEW_COMMIT"
fi
if [[ $pairs == *a* ]]; then
  compare_pair "(a) Windows launcher, $OLD_COMMIT to $NEW_COMMIT" "$root/windows-$OLD_COMMIT/src/moonvale-launcher.exe" \
    "$root/windows-$NEW_COMMIT/src/moonvale-launcher.exe"
fi
if [[ $pairs == *b* ]]; then
  if [ ! -f "$root/pair/new.bin" ]; then
    mkdir -p "$root/pair"
    python3 bench/delta/make-pair.py "$root/pair/old.bin" "$root/pair/new.bin" 134217728 /usr/bin /usr/lib/x86_64-linux-gnu
  fi
  compare_pair "(b) generated 128 MiB pair" "$root/pair/old.bin" "$root/pair/new.bin"
fi
if [[ $pairs == *c* ]]; then
  compare_pair "(c) Windows stand-in game, $OLD_COMMIT to $NEW_COMMIT" \
    "$root/windows-$OLD_COMMIT/tools/game-stub/moonvale-game-stub.exe" \
    "$root/windows-$NEW_COMMIT/tools/game-stub/moonvale-game-stub.exe"
fi

# The update over a shaped link, when that benchmark is there.
if [ -x bench/delta-update-link.sh ]; then
  echo
  bench/delta-update-link.sh
fi
exit "$status"
