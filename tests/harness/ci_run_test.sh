#!/usr/bin/env bash
# .ci/run runs scripts/setup, scripts/test --install-only and then
# scripts/test with none of the caller's settings: from a shell that has
# PARLOX_SANITIZE=0, build folders, compiler and CMake variables, a TMPDIR
# and a PATH of its own, each sees only the system's PATH, the caller's HOME
# and a fixed locale; the machine's proxy reaches the first two alone, for
# their package downloads. .ci/run is copied as it is into a scratch tree
# whose scripts/setup and scripts/test note what they were handed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/parlox-ci.XXXXXX")
trap 'rm -rf "$scratch" || true' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

system_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
tree=$scratch/tree
mkdir -p "$tree/.ci" "$tree/scripts" "$scratch/callers-bin"
cp "$here/../../.ci/run" "$tree/.ci/run"
# Each run is noted by the script's name and its switches, joined by "_".
for script in setup test; do
  cat >"$tree/scripts/$script" <<EOF
#!/bin/bash
run=\$(IFS=_; echo "$script\${*:+_\$*}")
echo "\$run" >>"$scratch/order"
pwd >"$scratch/\$run.dir"
env -0 >"$scratch/\$run.env"
EOF
  chmod +x "$tree/scripts/$script"
done

# What a developer's shell may have exported.
callers=(
  PARLOX_SANITIZE=0 PARLOX_BUILD_DIR=/nonexistent/build PARLOX_ASAN_BUILD_DIR=/nonexistent/build-asan
  PARLOX_UNITY_CHECK_DIR=/nonexistent/unity PARLOX_UNITY_CHECK_SOURCE=/nonexistent/source
  CC=clang CXX=clang++ CFLAGS=-O0 CXXFLAGS=-O0 CPPFLAGS=-DNDEBUG=0 LDFLAGS=-Wl,--nonexistent
  CMAKE_GENERATOR="Unix Makefiles" CMAKE_BUILD_TYPE=Debug CMAKE_PREFIX_PATH=/nonexistent/prefix
  CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_BUILD_PARALLEL_LEVEL=1
  CCACHE_DIR=/nonexistent/ccache CCACHE_DISABLE=1 MAKEFLAGS=-j1
  TMPDIR="$scratch" LD_PRELOAD=libm.so.6 LD_LIBRARY_PATH=/nonexistent/lib PYTHONPATH=/nonexistent/python
  PKG_CONFIG_PATH=/nonexistent/pkgconfig LANG=C LC_ALL=POSIX LANGUAGE=es DISPLAY=:99
  PATH="$scratch/callers-bin:$PATH"
)
# A machine behind a proxy, said only in the environment.
proxies=(
  http_proxy=http://proxy.invalid:3128 https_proxy=http://proxy.invalid:3128 no_proxy=localhost,127.0.0.1
  HTTP_PROXY=http://proxy.invalid:3128 HTTPS_PROXY=http://proxy.invalid:3128 NO_PROXY=localhost,127.0.0.1
)
proxy_names='http_proxy|https_proxy|no_proxy|HTTP_PROXY|HTTPS_PROXY|NO_PROXY'
home=${HOME:-/root}
env -i "${callers[@]}" "${proxies[@]}" HOME="$home" "$tree/.ci/run" || fail ".ci/run failed"

[ "$(tr '\n' ' ' <"$scratch/order" 2>/dev/null)" = "setup test_--install-only test " ] ||
  fail "not scripts/setup, scripts/test --install-only then scripts/test: $(cat "$scratch/order" 2>/dev/null)"
# Each run, and whether the machine's proxy reaches it.
for run in setup:proxy test_--install-only:proxy test:none; do
  proxied=${run#*:}
  run=${run%:*}
  script=${run//_/ }
  [ "$(cat "$scratch/$run.dir")" = "$tree" ] || fail "scripts/$script ran in $(cat "$scratch/$run.dir")"
  seen=$(tr '\0' '\n' <"$scratch/$run.env")
  leaked=()
  for pair in "${callers[@]}"; do
    if grep -qxF -- "$pair" <<<"$seen"; then leaked+=("$pair"); fi
  done
  [ ${#leaked[@]} -eq 0 ] || fail "scripts/$script saw the caller's ${leaked[*]}"
  grep -qxF "PATH=$system_path" <<<"$seen" || fail "scripts/$script's PATH is not the system's: $(grep ^PATH= <<<"$seen")"
  grep -qxF "HOME=$home" <<<"$seen" || fail "scripts/$script's HOME is not $home: $(grep ^HOME= <<<"$seen")"
  allowed='PATH|HOME|LANG|PWD|OLDPWD|SHLVL|_'
  if [ "$proxied" = proxy ]; then
    for pair in "${proxies[@]}"; do
      grep -qxF -- "$pair" <<<"$seen" || fail "scripts/$script was not handed the machine's $pair"
    done
    allowed="$allowed|$proxy_names"
  fi
  # Nothing else from anywhere but what the shell running it makes itself.
  others=$(sed 's/=.*//' <<<"$seen" | grep -vxE "$allowed" || true)
  [ -z "$others" ] || fail "scripts/$script was handed $(tr '\n' ' ' <<<"$others")"
done
echo PASS
