#!/usr/bin/env bash
# scripts/setup installs what is missing with no questions asked, as root and
# through sudo alike, through the proxy the caller set: sudo drops the
# caller's environment, so the non-interactive front end and the proxies must
# be set past it, and a proxy's password must go on no command line (ps
# shows those to every user) nor into sudo's log (it writes out the
# variables handed to sudo by name or with their values). scripts/setup is
# copied as it is into a scratch tree; stand-ins on the PATH say nothing is
# installed, act as sudo does with the environment and its log, and note
# what apt-get was handed and every command line.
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

# Each notes its command line; SCRATCH in its body is the scratch folder
# (the set-up pares the environment down before sudo).
stand_in() {
  printf '#!/bin/bash\necho "%s $*" >>"%s/command-lines"\n%s\n' "$1" "$scratch" "${2//SCRATCH/$scratch}" >"$bin/$1"
  chmod +x "$bin/$1"
}
stand_in id 'if [ "$1" = -u ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi'
stand_in dpkg-query 'exit 1'
stand_in env 'exec /usr/bin/env "$@"'
# As sudo with env_reset: the environment goes, but for what -E keeps
# whole, --preserve-env=NAME,… keeps by name and NAME=value sets; the
# log names the variables of the last two with their values.
stand_in sudo "$(cat <<'EOF'
keep_all=no; kept=(); logged=()
while [ $# -gt 0 ]; do
  case "$1" in
    -E|--preserve-env) keep_all=yes ;;
    --preserve-env=*) IFS=, read -ra names <<<"${1#*=}"
      for n in "${names[@]}"; do kept+=("$n=${!n-}"); logged+=("$n=${!n-}"); done ;;
    -*) ;;
    *=*) kept+=("$1"); logged+=("$1") ;;
    *) break ;;
  esac
  shift
done
echo "sudo ENV=${logged[*]} COMMAND=$*" >>SCRATCH/sudo.log
echo sudo >>SCRATCH/apt
if [ "$keep_all" = yes ]; then exec /usr/bin/env "${kept[@]}" "$@"; fi
exec /usr/bin/env -i PATH="$PATH" "${kept[@]}" "$@"
EOF
)"
stand_in apt-get 'echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} http_proxy=${http_proxy:-} HTTPS_PROXY=${HTTPS_PROXY:-} no_proxy=${no_proxy:-} EXTRA=${EXTRA:-}" >>SCRATCH/apt'
stand_in cmake 'exit 0'

# uid, the proxies the caller set (or -), then what apt-get must be handed
secret=s3cr3t-clave
none="http_proxy= HTTPS_PROXY= no_proxy="
set_="http_proxy=http://ana:$secret@proxy:3128 HTTPS_PROXY=http://ana:$secret@proxy:3129 no_proxy=localhost"
asked="DEBIAN_FRONTEND=noninteractive"
cases=(
  "0|-|apt-get update $asked $none EXTRA=otra apt-get install $asked $none EXTRA=otra"
  "1000|-|sudo apt-get update $asked $none EXTRA= sudo apt-get install $asked $none EXTRA="
  "0|$set_|apt-get update $asked $set_ EXTRA=otra apt-get install $asked $set_ EXTRA=otra"
  "1000|$set_|sudo apt-get update $asked $set_ EXTRA= sudo apt-get install $asked $set_ EXTRA="
)
for case in "${cases[@]}"; do
  IFS='|' read -r uid proxies want <<<"$case"
  [ "$proxies" = - ] && proxies=""
  rm -f "$scratch/apt" "$scratch/sudo.log" "$scratch/command-lines"
  # shellcheck disable=SC2086 # the proxies are words of their own
  env -i PATH="$bin:/usr/sbin:/usr/bin:/sbin:/bin" HOME="$scratch" FAKE_UID="$uid" EXTRA=otra $proxies \
    "$tree/scripts/setup" >/dev/null || fail "scripts/setup failed as uid $uid with '$proxies'"
  got=$(tr '\n' ' ' <"$scratch/apt")
  [ "$got" = "$want " ] || fail "as uid $uid with '$proxies': $got; wanted $want"
  for record in command-lines sudo.log; do
    if [ -f "$scratch/$record" ] && grep -qF "$secret" "$scratch/$record"; then
      fail "as uid $uid, the proxy's password is in the $record: $(grep -F "$secret" "$scratch/$record")"
    fi
  done
done
echo PASS
