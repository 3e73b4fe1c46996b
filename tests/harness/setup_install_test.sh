#!/usr/bin/env bash
# scripts/setup installs what is missing with no questions asked, as root and
# through sudo alike, through the proxy the caller set: sudo drops the
# caller's environment, so the non-interactive front end and the proxies must
# be set past it. scripts/setup is copied as it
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
stand_in apt-get "echo \"apt-get \$1 DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} http_proxy=\${http_proxy:-} HTTPS_PROXY=\${HTTPS_PROXY:-} no_proxy=\${no_proxy:-}\" >>'$scratch/log'"
stand_in cmake 'exit 0'

# uid, the proxies the caller set (or -), then what the log must read
none="http_proxy= HTTPS_PROXY= no_proxy="
set_="http_proxy=http://proxy:3128 HTTPS_PROXY=http://proxy:3129 no_proxy=localhost"
cases=(
  "0|-|apt-get update DEBIAN_FRONTEND= $none apt-get install DEBIAN_FRONTEND=noninteractive $none"
  "1000|-|sudo apt-get update DEBIAN_FRONTEND= $none sudo apt-get install DEBIAN_FRONTEND=noninteractive $none"
  "0|$set_|apt-get update DEBIAN_FRONTEND= $set_ apt-get install DEBIAN_FRONTEND=noninteractive $set_"
  "1000|$set_|sudo apt-get update DEBIAN_FRONTEND= $set_ sudo apt-get install DEBIAN_FRONTEND=noninteractive $set_"
)
for case in "${cases[@]}"; do
  IFS='|' read -r uid proxies want <<<"$case"
  [ "$proxies" = - ] && proxies=""
  rm -f "$scratch/log"
  # shellcheck disable=SC2086 # the proxies are words of their own
  env -i PATH="$bin:/usr/sbin:/usr/bin:/sbin:/bin" HOME="$scratch" FAKE_UID="$uid" $proxies \
    "$tree/scripts/setup" >/dev/null || fail "scripts/setup failed as uid $uid with '$proxies'"
  got=$(tr '\n' ' ' <"$scratch/log")
  [ "$got" = "$want " ] || fail "as uid $uid with '$proxies': $got; wanted $want"
done
echo PASS
