# shellcheck shell=bash
# Sourced by the shell tests that look at the processes a script started.

# The pids of every process below $1, now.
descendants() {
  local stat line rest pid parent state children=()
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    pid=${line%% *}
    rest=${line##*) }
    read -r state parent _ <<<"$rest"
    if [ "$parent" = "$1" ] && [ "$state" != Z ]; then children+=("$pid"); fi
  done
  for pid in "${children[@]}"; do
    echo "$pid"
    descendants "$pid"
  done
}

# Whether the process $1 still runs (a zombie waiting for its parent does not).
running() {
  local line
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
  line=${line##*) }
  [ "${line%% *}" != Z ]
}

name_of() { cat "/proc/$1/comm" 2>/dev/null || true; }
