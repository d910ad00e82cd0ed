#!/usr/bin/env bash
# settings_test.sh SOURCE_DIR WORK_DIR TARGET...
#
# Builds each TARGET alone in a build folder configured afresh in WORK_DIR
# with the Makefiles generator: a target that compiles in the build's
# settings from another folder than the top one needs the development
# release key, made by a rule of the top folder, and Makefiles (unlike
# Ninja) know no rule of another folder. Each run starts the folder empty,
# at the same path, so the compiler cache serves the next run. Exit status
# 0 when every target builds, 1 (with the build's last lines) when one does
# not.
set -euo pipefail
source_dir=$1 work=$2
shift 2
for target in "$@"; do
  build=$work/$target
  rm -rf "$build"
  mkdir -p "$build"
  log=$build.log
  if ! cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" -DMOONVALE_BUILD_TESTS=ON >"$log" 2>&1 ||
    ! cmake --build "$build" --target "$target" -j "${MOONVALE_JOBS:-4}" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "$target did not build alone in an empty folder" >&2
    exit 1
  fi
  rm -rf "$build"
  echo "$target built alone in an empty folder"
done
