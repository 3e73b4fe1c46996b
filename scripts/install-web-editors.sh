# shellcheck shell=bash
# Sourced by scripts/test: install_web_editors fetches the web rich-text
# editors the road tests drive (tests/fixtures/web-editors/package.json,
# pinned exactly in its package-lock.json) from the npm registry, when the
# ones its lock names are not there yet, and bundles them into that
# folder's dist/, which the tests' pages load: the tests run with no
# network. dist/ keeps a copy of the lock it was made from.
WEB_EDITORS=tests/fixtures/web-editors

install_web_editors() {
  if cmp -s "$WEB_EDITORS/package-lock.json" "$WEB_EDITORS/dist/package-lock.json"; then return 0; fi
  local said
  rm -rf "$WEB_EDITORS/dist"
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
  cp "$WEB_EDITORS/package-lock.json" "$WEB_EDITORS/dist/package-lock.json"
}

# The first line of npm's output that tells an error, else its last line.
first_error() {
  local line
  line=$(grep -m1 -i 'error' <<<"$1" || true)
  echo "${line:-$(tail -n1 <<<"$1")}"
}
