#!/usr/bin/env bash
# A signing of the installer that fails (a private key that does not match
# the build's code-signing certificate) fails the build and leaves no
# installer behind: neither one at the output path, where an installer of
# an earlier build lay, nor the one being made under its temporary name.
#
#   signing_failure_test.sh SOURCE_DIR BUILD_DIR LAUNCHER_EXE
set -euo pipefail
source_dir=$1 build=$2 launcher=$3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# The build's certificate with a key of its own.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$folder/other.key" 2>/dev/null
sed -e "s|^MOONVALE_CODE_SIGNING_KEY=.*|MOONVALE_CODE_SIGNING_KEY=$folder/other.key|" \
  "$build/code-signing.env" >"$folder/code-signing.env"
mkdir "$folder/out"
setup=$folder/out/moonvale-duels-setup.exe
echo "an installer of an earlier build" >"$setup"
if "$source_dir/packaging/windows/build-installer" "$launcher" "$setup" "$folder" >"$folder/log" 2>&1; then
  echo "FAILED: the installer was built although its signing cannot succeed"
  exit 1
fi
left=$(ls -A "$folder/out")
if [ -n "$left" ]; then
  echo "FAILED: a failed signing left behind: $left"
  exit 1
fi
grep -q "was not signed" "$folder/log" || {
  cat "$folder/log"
  echo "FAILED: the build did not fail at the signing"
  exit 1
}
echo "a failed signing left no installer"
