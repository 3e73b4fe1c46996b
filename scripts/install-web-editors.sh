# shellcheck shell=bash
# Sourced by scripts/test, after scripts/install-packages.sh:
# install_web_editors fetches the web rich-text editors the road tests drive
# (tests/fixtures/web-editors/package.json, pinned exactly in its
# package-lock.json) from the npm registry and bundles them into that
# folder's dist/, which the tests' pages load (the tests run with no
# network), where what is there was not made from the folder's sources as
# they are now. dist/made-from.sha256 keeps the checksums of those it was
# made from. npm comes from Debian's package where none is on the PATH.
WEB_EDITORS=tests/fixtures/web-editors
# What dist/ is made from: the lock, the packages, the bundling script and the bundled page sources.
WEB_EDITORS_SOURCES=(package-lock.json package.json bundle.mjs prosemirror.js)

# The checksums of the sources as they are now.
web_editors_sources() { (cd "$WEB_EDITORS" && sha256sum "${WEB_EDITORS_SOURCES[@]}"); }

install_web_editors() {
  if [ "$(web_editors_sources 2>/dev/null)" = "$(cat "$WEB_EDITORS/dist/made-from.sha256" 2>/dev/null)" ]; then
    return 0
  fi
  local said
  rm -rf "$WEB_EDITORS/dist"
  # A plain Debian has none.
  command -v npm >/dev/null || install_packages npm
  if ! said=$(cd "$WEB_EDITORS" && npm ci --ignore-scripts --no-audit --no-fund 2>&1); then
    echo "scripts/test: could not fetch the web editors from the npm registry: $(first_error "$said")" >&2
    echo "$said" >&2
    return 1
  fi
  if ! said=$(cd "$WEB_EDITORS" && npm run --silent bundle 2>&1); then
    echo "scripts/test: could not bundle the web editors: $(first_error "$said")" >&2
    echo "$said" >&2
    return 1
  fi
  web_editors_sources >"$WEB_EDITORS/dist/made-from.sha256"
}

# The first line of npm's output that tells an error, else its last line.
first_error() {
  local line
  line=$(grep -m1 -i 'error' <<<"$1" || true)
  echo "${line:-$(tail -n1 <<<"$1")}"
}
