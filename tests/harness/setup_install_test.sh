#!/usr/bin/env bash
# scripts/setup installs what is missing of what building and running Parlox
# need, and scripts/test what is missing of what its tests drive (before it
# runs them, or alone with --install-only), each with no questions asked, as
# root and through sudo alike, through the proxy the caller set: sudo drops
# the caller's environment, so the non-interactive front end and the proxies
# must be set past it, and a proxy's password must go on no command line (ps
# shows those to every user) nor into sudo's log (it writes out the
# variables handed to sudo by name or with their values). The set-up
# installs none of the tests' packages. The scripts are copied as they are
# into a scratch tree; stand-ins on the PATH say which packages are missing,
# act as sudo does with the environment and its log, note what apt-get was
# handed and every command line, and stand for the build and ctest.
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
mkdir -p "$tree/scripts" "$bin" "$scratch/lists"
for script in setup test install-packages.sh install-web-editors.sh test-environment.sh process-sessions.sh; do
  cp "$here/../../scripts/$script" "$tree/scripts/$script"
done
# The checks scripts/test runs around ctest pass here.
for script in check-unity-batches check-test-report; do
  printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/$script"
  chmod +x "$tree/scripts/$script"
done

# Each notes its command line; SCRATCH in its body is the scratch folder
# (the scripts pare the environment down before sudo).
stand_in() {
  printf '#!/bin/bash\necho "%s $*" >>"%s/command-lines"\n%s\n' "$1" "$scratch" "${2//SCRATCH/$scratch}" >"$bin/$1"
  chmod +x "$bin/$1"
}
stand_in id 'if [ "$1" = -u ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi'
# FAKE_MISSING: the packages not installed, "all" or "none".
stand_in dpkg-query "$(cat <<'EOF'
package=${!#}
case " $FAKE_MISSING " in *" all "* | *" $package "*) exit 1 ;; esac
echo "install ok installed"
EOF
)"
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
# What it installs goes on the PATH in SCRATCH/installed: npm, its stand-in.
stand_in apt-get "$(cat <<'EOF'
echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} http_proxy=${http_proxy:-} HTTPS_PROXY=${HTTPS_PROXY:-} no_proxy=${no_proxy:-} EXTRA=${EXTRA:-}" >>SCRATCH/apt
if [ "$1" = install ]; then
  shift 3
  printf '%s\n' "$@" >SCRATCH/packages
  case " $* " in *" npm "*) cp SCRATCH/npm-bin/npm SCRATCH/installed/npm ;; esac
fi
EOF
)"
stand_in cmake 'exit 0'
# npm notes where it ran; FAKE_NPM=fails: its registry cannot be reached.
stand_in npm "$(cat <<'EOF'
echo "npm $* in ${PWD#SCRATCH/tree/}" >>SCRATCH/npm
case "$1 ${FAKE_NPM:-}" in
  "ci fails") echo "npm error code ECONNREFUSED"; echo "npm error errno ECONNREFUSED"; exit 1 ;;
  "run "*) mkdir -p dist && touch dist/quill.js ;;
esac
EOF
)"
# Apart, for the cases of a machine with no npm.
mkdir -p "$scratch/npm-bin" "$scratch/installed"
mv "$bin/npm" "$scratch/npm-bin/npm"
# The system's commands but npm and node, as a machine with no npm has them.
system=$scratch/system
mkdir -p "$system"
# The first of a name links; the others are refused.
find /usr/sbin/ /usr/bin/ /sbin/ /bin/ -maxdepth 1 ! -type d ! -name npm ! -name npx ! -name node ! -name nodejs \
  -exec ln -s -t "$system" {} + 2>/dev/null || true
# The web editors' sources, and dist/ as made from them as they are now
# (their checksums, as the script keeps them), for the packages' cases.
editors=$tree/tests/fixtures/web-editors
mkdir -p "$editors"
echo '{"lockfileVersion": 3}' >"$editors/package-lock.json"
echo '{"name": "editores"}' >"$editors/package.json"
echo '// bundles' >"$editors/bundle.mjs"
echo '// modules' >"$editors/prosemirror.js"
sources_now() { (cd "$tree" && source scripts/install-web-editors.sh && web_editors_sources); }
made_from_the_sources() {
  mkdir -p "$editors/dist"
  sources_now >"$editors/dist/made-from.sha256"
}
made_from_the_sources
stand_in ctest 'echo ctest >>SCRATCH/apt'

# What apt-get must be handed (as uid 0 and 1000, with no proxy and with
# one), and after it whether the tests ran.
secret=s3cr3t-clave
none="http_proxy= HTTPS_PROXY= no_proxy="
set_="http_proxy=http://ana:$secret@proxy:3128 HTTPS_PROXY=http://ana:$secret@proxy:3129 no_proxy=localhost"
asked="DEBIAN_FRONTEND=noninteractive"
as_root_none="apt-get update $asked $none EXTRA=otra apt-get install $asked $none EXTRA=otra"
sudo_none="sudo apt-get update $asked $none EXTRA= sudo apt-get install $asked $none EXTRA="
as_root_set="apt-get update $asked $set_ EXTRA=otra apt-get install $asked $set_ EXTRA=otra"
sudo_set="sudo apt-get update $asked $set_ EXTRA= sudo apt-get install $asked $set_ EXTRA="
# The command, uid, the proxies the caller set (or -), the packages missing,
# then what happens.
cases=(
  "setup|0|-|all|$as_root_none"
  "setup|1000|-|all|$sudo_none"
  "setup|0|$set_|all|$as_root_set"
  "setup|1000|$set_|all|$sudo_set"
  "setup|1000|$set_|none|"
  "test|0|$set_|xvfb|$as_root_set ctest"
  "test|1000|-|firefox-esr|$sudo_none ctest"
  "test|1000|$set_|libreoffice-writer|$sudo_set ctest"
  "test|1000|$set_|none|ctest"
  "test --install-only|0|-|all|$as_root_none"
  "test --install-only|1000|$set_|all|$sudo_set"
  "test --install-only|1000|$set_|none|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r command uid proxies missing want <<<"$case"
  [ "$proxies" = - ] && proxies=""
  said="scripts/$command as uid $uid with '$proxies' and $missing missing"
  rm -f "$scratch/apt" "$scratch/sudo.log" "$scratch/command-lines" "$scratch/packages"
  touch "$scratch/apt"
  # shellcheck disable=SC2086 # the proxies and the switch are words of their own
  env -i PATH="$bin:$scratch/npm-bin:/usr/sbin:/usr/bin:/sbin:/bin" HOME="$scratch" FAKE_UID="$uid" \
    FAKE_MISSING="$missing" EXTRA=otra PARLOX_SANITIZE=0 $proxies "$tree/scripts/"$command >/dev/null 2>&1 ||
    fail "$said failed"
  got=$(tr '\n' ' ' <"$scratch/apt")
  [ "$got" = "${want:+$want }" ] || fail "$said: $got; wanted $want"
  for record in command-lines sudo.log; do
    if [ -f "$scratch/$record" ] && grep -qF "$secret" "$scratch/$record"; then
      fail "$said: the proxy's password is in the $record: $(grep -F "$secret" "$scratch/$record")"
    fi
  done
  case "$missing" in
    all) cp "$scratch/packages" "$scratch/lists/${command%% *}" ;;
    none) ;;
    *) grep -qxF "$missing" "$scratch/packages" || fail "$said: $missing was not installed: $(cat "$scratch/packages")" ;;
  esac
done

# The web editors are fetched and bundled in their folder where dist/ was
# not made from its sources as they are now (none yet, or one changed
# since: the lock, the packages, the bundling script, the bundled page
# sources), and then not again; with no npm on the PATH, Debian's npm
# package is installed first; a fetch that fails ends scripts/test before
# any test and says why. Each case: what changed since dist/ was made (or
# "no dist/"), npm (- there, "fails", "missing"), the command, then what npm
# was asked and scripts/test's status.
fetched="npm ci --ignore-scripts --no-audit --no-fund in tests/fixtures/web-editors \
npm run --silent bundle in tests/fixtures/web-editors "
failed="npm ci --ignore-scripts --no-audit --no-fund in tests/fixtures/web-editors "
editor_cases=(
  "no dist/|-|test --install-only|$fetched|0"
  "nothing|-|test --install-only||0"
  "nothing|-|test||0"
  "package-lock.json|-|test --install-only|$fetched|0"
  "package.json|-|test|$fetched|0"
  "bundle.mjs|-|test --install-only|$fetched|0"
  "prosemirror.js|-|test --install-only|$fetched|0"
  "no dist/|missing|test --install-only|$fetched|0"
  "nothing|missing|test --install-only||0"
  "no dist/|fails|test|$failed|1"
  "package-lock.json|fails|test --install-only|$failed|1"
)
for case in "${editor_cases[@]}"; do
  IFS='|' read -r changed npm command want want_status <<<"$case"
  said="scripts/$command with $changed changed since dist/ was made, npm: $npm"
  made_from_the_sources
  case "$changed" in
    nothing) ;;
    "no dist/") rm -rf "$editors/dist" ;;
    *) echo "// changed" >>"$editors/$changed" ;;
  esac
  path="$bin:$scratch/installed:$scratch/npm-bin:$system"
  missing=none
  if [ "$npm" = missing ]; then
    path="$bin:$scratch/installed:$system"
    missing=npm
  fi
  rm -f "$scratch/npm" "$scratch/apt" "$scratch/packages" "$scratch/installed/npm"
  touch "$scratch/npm" "$scratch/apt"
  status=0
  # shellcheck disable=SC2086 # the switch is a word of its own
  env -i PATH="$path" HOME="$scratch" FAKE_UID=0 FAKE_MISSING="$missing" \
    FAKE_NPM="${npm#-}" PARLOX_SANITIZE=0 "$tree/scripts/"$command >"$scratch/out" 2>&1 || status=$?
  [ "$status" = "$want_status" ] || fail "$said: status $status, not $want_status: $(cat "$scratch/out")"
  got=$(tr '\n' ' ' <"$scratch/npm")
  [ "$got" = "$want" ] || fail "$said: npm was asked '$got'; wanted '$want'"
  if [ "$npm" = missing ] && [ -n "$want" ]; then
    [ "$(cat "$scratch/packages" 2>/dev/null)" = npm ] || fail "$said: the npm package was not asked for"
  elif [ -e "$scratch/packages" ]; then
    fail "$said: apt-get was asked for $(tr '\n' ' ' <"$scratch/packages")"
  fi
  if [ "$want_status" = 0 ]; then
    [ "$(sources_now)" = "$(cat "$editors/dist/made-from.sha256" 2>/dev/null)" ] ||
      fail "$said: dist/ is not made from the sources as they are"
  else
    grep -qxF "scripts/test: could not fetch the web editors from the npm registry: npm error code ECONNREFUSED" \
      "$scratch/out" || fail "$said: not told why: $(cat "$scratch/out")"
    [ ! -s "$scratch/apt" ] || fail "$said: the tests ran all the same"
  fi
done

# The set-up installs none of what the tests drive.
both=$(sort "$scratch/lists/setup" | comm -12 - <(sort "$scratch/lists/test"))
[ -z "$both" ] || fail "scripts/setup installs the tests' $(tr '\n' ' ' <<<"$both")"
for package in xvfb xdotool xterm mousepad chromium firefox-esr libreoffice-writer libreoffice-gtk3; do
  grep -qxF "$package" "$scratch/lists/test" || fail "scripts/test does not install $package"
done
for package in cmake g++ libcpp-httplib-dev qt6-base-dev at-spi2-core xdg-utils; do
  grep -qxF "$package" "$scratch/lists/setup" || fail "scripts/setup does not install $package"
done
echo PASS
