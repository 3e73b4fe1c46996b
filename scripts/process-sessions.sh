# shellcheck shell=bash
# Sourced by scripts/test and tests/desktop/session.sh: ending everything a
# command started in a session of its own (setsid), whatever process groups
# its programs made in it.

# The pids of the processes of the session $1 that still run (a zombie does
# not): what the session's leader started, in whatever process group.
session_members() {
  local stat line state session
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r state _ _ session _ <<<"${line##*) }"
    if [ "$session" = "$1" ] && [ "$state" != Z ]; then echo "${line%% *}"; fi
  done
}

# Microseconds since the epoch.
now() { echo "${EPOCHREALTIME//[!0-9]/}"; }

# TERM to every process of the session $1; KILL to those still there $2
# seconds later (5 by default), and for as long again to what they start
# meanwhile.
end_session() {
  local members started grace=$((${2:-5} * 1000000))
  members=$(session_members "$1")
  [ -n "$members" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $members 2>/dev/null || true
  started=$(now)
  while members=$(session_members "$1") && [ -n "$members" ]; do
    if [ $(($(now) - started)) -gt $((2 * grace)) ]; then return 0; fi
    if [ $(($(now) - started)) -gt "$grace" ]; then
      # shellcheck disable=SC2086
      kill -KILL $members 2>/dev/null || true
    fi
    sleep 0.05
  done
}
