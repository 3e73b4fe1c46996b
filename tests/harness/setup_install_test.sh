#!/usr/bin/env bash
# scripts/setup installs what is missing with no questions asked, as root and
# through sudo alike: sudo drops the caller's environment, so the
# non-interactive front end must be set past it. scripts/setup is copied as it
# is into a scratch tree; stand-ins on the PATH say nothing is installed, act
# as sudo does with the environment, and note what apt-get was handed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/parlox-setup.XXXXXX")
trap 'rm -rf "$scratch" || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tree=$scratch/tree
bin=$scratch/bin
mkdir -p "$tree/scripts" "$bin"
cp "$here/../../scripts/setup" "$tree/scripts/setup"

stand_in() {
  printf '#!/bin/sh\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
stand_in id 'if [ "$1" = -u ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi'
stand_in dpkg-query 'exit 1'
stand_in sudo "echo sudo >>'$scratch/log'; exec env -i PATH=\"\$PATH\" \"\$@\""
stand_in apt-get "echo \"apt-get \$1 DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}\" >>'$scratch/log'"
stand_in cmake 'exit 0'

# uid, then what the log must read
cases=(
  "0|apt-get update DEBIAN_FRONTEND= apt-get install DEBIAN_FRONTEND=noninteractive"
  "1000|sudo apt-get update DEBIAN_FRONTEND= sudo apt-get install DEBIAN_FRONTEND=noninteractive"
)
for case in "${cases[@]}"; do
  uid=${case%%|*}
  want=${case#*|}
  rm -f "$scratch/log"
  env -i PATH="$bin:/usr/sbin:/usr/bin:/sbin:/bin" HOME="$scratch" FAKE_UID="$uid" \
    "$tree/scripts/setup" >/dev/null || fail "scripts/setup failed as uid $uid"
  got=$(tr '\n' ' ' <"$scratch/log")
  [ "$got" = "$want " ] || fail "as uid $uid: $got; wanted $want"
done
echo PASS
