#!/usr/bin/env bash
# The installer made once more from a copy of the same launcher (another
# path, another file time) in a folder of its own, and signed with the same
# settings, has the bytes of the build's:
#
#   build_installer_test.sh SOURCE_DIR BUILD_DIR LAUNCHER_EXE SETUP_EXE
set -euo pipefail
source_dir=$1 build=$2 launcher=$3 setup=$4
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
again=$folder/moonvale-duels-setup.exe
cp "$launcher" "$folder/moonvale-launcher.exe"
"$source_dir/packaging/windows/build-installer" "$folder/moonvale-launcher.exe" "$again" "$build"
if ! cmp "$again" "$setup"; then
  echo "FAILED: the installer made again differs from $setup"
  exit 1
fi
echo "the installer made again has the same $(stat -c %s "$setup") bytes"
