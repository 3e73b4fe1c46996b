# shellcheck shell=bash
# Sourced by scripts/setup and scripts/test: install_packages installs the
# Debian packages it is given when any of them is missing, as root or
# through sudo, with no questions and through the proxies set in the
# environment.

# What a command run as root through sudo keeps of this environment: the
# proxies for the downloads, and what sudo itself uses.
KEPT_THROUGH_SUDO=" PATH HOME TERM LANG LC_ALL LANGUAGE USER LOGNAME
  http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY NO_PROXY "

# Runs a command as root, with no questions from apt and the proxies set
# in this environment. No value goes on a command line, which ps shows to
# every user, nor into sudo's log, which writes out every variable handed
# to sudo by name (--preserve-env=NAME) or with its value: sudo keeps the
# environment whole (-E), pared down first to what it must keep.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive "$@"
    return
  fi
  (
    for name in $(compgen -e); do
      case "$KEPT_THROUGH_SUDO" in *[[:space:]]"$name"[[:space:]]*) ;; *) unset "$name" 2>/dev/null || true ;; esac
    done
    export DEBIAN_FRONTEND=noninteractive
    exec sudo -E "$@"
  )
}

# Installs the packages $@ unless every one is installed already: the
# package lists once, then the whole list, without what they merely
# recommend.
install_packages() {
  local package missing=no
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] || missing=yes
  done
  if [ "$missing" = yes ]; then
    as_root apt-get update
    as_root apt-get install -y --no-install-recommends "$@"
  fi
}
