#!/usr/bin/env bash
# Tests of scripts/test itself, on a small project of its own (its build,
# sanitizer build and unity check in this test's folder; a full run of the
# suite is not needed to see them):
#   test_run_test.sh skip     PARLOX_SANITIZE=0 skips the sanitizer pass and says so on
#                             standard error; without it both passes run and nothing says so;
#                             a test labelled release-only runs in the release pass alone, and
#                             a selection of such tests alone says so; a label excluded by the
#                             caller is excluded from both passes, two as one of either
#   test_run_test.sh signal   a TERM, INT or HUP ends its ctest and the desktop sessions of
#                             its tests, which still find the run folder, before the folder
#                             goes; the run ends with 128 + the signal's number
#   test_run_test.sh cleanup  a clean-up that fails in an exit trap (of scripts/test and of
#                             session.sh) leaves a run's status as it was
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../support/processes.sh"
test_run=$here/../../scripts/test
scratch=$(mktemp -d "${TMPDIR:-/tmp}/parlox-tr.XXXXXX")
started=()  # what this test saw a run start: ended by pid if the test fails
run_pid=""

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Whether any of the processes $@ still runs.
any_running() {
  local pid
  for pid in "$@"; do if running "$pid"; then return 0; fi; done
  return 1
}

finish() {
  if [ -n "$run_pid" ]; then kill -KILL "$run_pid" 2>/dev/null || true; fi
  if [ ${#started[@]} -gt 0 ]; then
    kill -TERM "${started[@]}" 2>/dev/null || true
    for _ in $(seq 1 50); do
      any_running "${started[@]}" || break
      sleep 0.1
    done
    kill -KILL "${started[@]}" 2>/dev/null || true
  fi
  # A run killed here leaves its folder.
  if [ -s "$scratch/run-folder" ]; then rm -rf "$(cat "$scratch/run-folder")"; fi
  rm -rf "$scratch"
}
# A clean-up step that fails leaves the test's status as it was.
trap 'finish || true' EXIT

# The project: one target of two sources for the unity check (it looks at
# targets with more sources than the batch size set here), and its tests.
project=$scratch/project
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(TestRunFixture CXX)
set(PARLOX_UNITY_BATCH_SIZE 1 CACHE STRING "Sources per unity batch")
option(PARLOX_UNITY_BUILD "Compile each target's sources in batches" OFF)
set(CMAKE_UNITY_BUILD ${PARLOX_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${PARLOX_UNITY_BATCH_SIZE})
add_library(pair STATIC one.cpp two.cpp)
enable_testing()
add_test(NAME Fixture.NotesItsBuild COMMAND sh -c "echo ${CMAKE_BINARY_DIR} >>${SCRATCH}/passes")
add_test(NAME Fixture.InOnePassNotesItsBuild COMMAND sh -c "echo ${CMAKE_BINARY_DIR} >>${SCRATCH}/passes")
set_tests_properties(Fixture.InOnePassNotesItsBuild PROPERTIES LABELS "other;release-only")
add_test(NAME Fixture.LabelledNotesItsBuild COMMAND sh -c "echo ${CMAKE_BINARY_DIR} >>${SCRATCH}/passes")
set_tests_properties(Fixture.LabelledNotesItsBuild PROPERTIES LABELS "other")
add_test(NAME Fixture.ThirdLabelNotes COMMAND sh -c "echo ${CMAKE_BINARY_DIR} >>${SCRATCH}/passes")
set_tests_properties(Fixture.ThirdLabelNotes PROPERTIES LABELS "third")
add_test(NAME Fixture.PassesInADesktop COMMAND ${SESSION} true)
add_test(NAME Fixture.FailsInADesktop COMMAND ${SESSION} false)
add_test(NAME Fixture.WaitsInADesktop COMMAND ${SESSION} ${SCRATCH}/waits)
CMAKE
echo 'int one() { return 1; }' >"$project/one.cpp"
echo 'int two() { return 2; }' >"$project/two.cpp"
# Notes the run folder (its TMPDIR), leaves a file there, says it is ready
# and waits. Ended, it looks a moment later whether its file is still there:
# the run folder stays whole as long as something of the run still runs.
cat >"$scratch/waits" <<EOF
#!/usr/bin/env bash
echo "\$TMPDIR" >"$scratch/run-folder"
touch "\$TMPDIR/waits"
trap 'sleep 1; [ -e "\$TMPDIR/waits" ] || echo "the run folder went while a test still ran" >>"$scratch/complaints"; exit 143' TERM
touch "$scratch/ready"
sleep 600 &
wait
EOF
chmod +x "$scratch/waits"
for build in build build-asan; do
  cmake -S "$project" -B "$scratch/$build" -G Ninja -DSCRATCH="$scratch" -DSESSION="$here/../desktop/session.sh" \
    >/dev/null
done

# Runs scripts/test on the project, with the variables $@ (and no
# PARLOX_SANITIZE but one they set), in the background; sets run_pid.
# `selection`: the tests' names (-R), and after a comma more of ctest's
# arguments, each after a comma.
start_run() {
  local selection=${1%%,*} more=()
  [[ $1 == *,* ]] && IFS=, read -r -a more <<<"${1#*,}"
  shift
  # With job control: a script's background command would ignore SIGINT.
  set -m
  env -u PARLOX_SANITIZE "$@" PARLOX_BUILD_DIR="$scratch/build" PARLOX_ASAN_BUILD_DIR="$scratch/build-asan" \
    PARLOX_UNITY_CHECK_SOURCE="$project" PARLOX_UNITY_CHECK_DIR="$scratch/unity-check" \
    "$test_run" -R "$selection" "${more[@]}" >"$scratch/out" 2>"$scratch/err" &
  run_pid=$!
  set +m
}

# Runs scripts/test to its end; sets status.
run() {
  start_run "$@"
  status=0
  wait "$run_pid" || status=$?
  run_pid=""
}

said() { cat "$scratch/out" "$scratch/err"; }

check_skip() {
  local skipped="scripts/test: PARLOX_SANITIZE=0: the tests were not run again under the sanitizers"
  local alone="scripts/test: the tests selected run in the release pass alone"
  local setting selection passes expected ran
  # PARLOX_SANITIZE, the tests selected, the builds whose tests run, and
  # which line says the second pass ran none (none of them: "silent").
  while read -r setting selection passes expected; do
    rm -f "$scratch/passes"
    if [ "$setting" = unset ]; then run "$selection"; else run "$selection" PARLOX_SANITIZE="$setting"; fi
    [ "$status" = 0 ] || fail "PARLOX_SANITIZE $setting, $selection: the run failed: $(said)"
    ran=$(sed "s|^$scratch/||" "$scratch/passes" 2>/dev/null | tr '\n' ' ')
    [ "$ran" = "${passes//,/ } " ] ||
      fail "PARLOX_SANITIZE $setting, $selection: the tests of '$ran' ran, not of $passes"
    case $expected in
      says) grep -qxF "$skipped" "$scratch/err" || fail "PARLOX_SANITIZE $setting: no \"$skipped\" on stderr: $(said)" ;;
      alone) grep -qxF "$alone" "$scratch/err" || fail "$selection: no \"$alone\" on stderr: $(said)" ;;
      silent)
        if grep -qF -e "$skipped" -e "$alone" "$scratch/err"; then
          fail "PARLOX_SANITIZE $setting, $selection: both passes ran, yet: $(said)"
        fi
        ;;
    esac
  done <<'CASES'
0     ^Fixture.NotesItsBuild$   build                     says
unset ^Fixture.NotesItsBuild$   build,build-asan          silent
1     ^Fixture.NotesItsBuild$   build,build-asan          silent
unset NotesItsBuild             build,build,build,build-asan,build-asan    silent
unset InOnePassNotesItsBuild    build                     alone
unset NotesItsBuild,-LE,other   build,build-asan          silent
unset Notes,-LE,other,-LE,third build,build-asan          silent
CASES
}

check_signal() {
  local signal
  for signal in TERM INT HUP; do
    rm -f "$scratch/ready" "$scratch/run-folder" "$scratch/complaints"
    start_run WaitsInADesktop PARLOX_SANITIZE=0
    for _ in $(seq 1 15000); do
      if [ -e "$scratch/ready" ] || ! running "$run_pid"; then break; fi
      sleep 0.01
    done
    [ -e "$scratch/ready" ] || fail "SIG$signal: the test's desktop did not start within 150 s: $(said)"
    mapfile -t started < <(descendants "$run_pid")
    local pid names="" run_folder
    run_folder=$(cat "$scratch/run-folder")
    for pid in "${started[@]}"; do names+=" $(name_of "$pid")"; done
    for expected in ctest Xvfb dbus-daemon pulseaudio sleep; do
      [[ " $names " == *" $expected "* ]] || fail "SIG$signal: no $expected among the run's processes:$names"
    done

    kill "-$signal" "$run_pid"
    # Each desktop session takes 20 s at most to end; scripts/test waits 30 s before it kills.
    for _ in $(seq 1 1200); do
      running "$run_pid" || break
      sleep 0.1
    done
    running "$run_pid" && fail "SIG$signal: scripts/test still runs 120 s later"
    local status=0 left=()
    wait "$run_pid" || status=$?
    run_pid=""
    for pid in "${started[@]}"; do if running "$pid"; then left+=("$pid:$(name_of "$pid")"); fi; done
    [ ${#left[@]} -eq 0 ] || fail "SIG$signal: still running after scripts/test ended: ${left[*]}"
    [ ! -e "$scratch/complaints" ] || fail "SIG$signal: $(cat "$scratch/complaints")"
    [ ! -e "$run_folder" ] || fail "SIG$signal: the run folder $run_folder is still there"
    local expected_status=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected_status" ] || fail "SIG$signal: scripts/test ended with $status, not $expected_status"
  done
}

check_cleanup() {
  # rm that removes, then fails on a run's or a desktop's folder, as when a
  # process still writes in it.
  mkdir -p "$scratch/bin"
  cat >"$scratch/bin/rm" <<EOF
#!/bin/sh
$(command -v rm) "\$@" || exit
case " \$* " in
  *"/parlox-run."* | *"/parlox-desktop."*) echo "rm (a stand-in): failed after removing \$*" >&2; exit 1 ;;
esac
EOF
  chmod +x "$scratch/bin/rm"
  run PassesInADesktop PARLOX_SANITIZE=0 PATH="$scratch/bin:$PATH"
  [ "$status" = 0 ] || fail "a run whose test passed failed on its clean-up: $(said)"
  grep -q "rm (a stand-in): failed" "$scratch/err" || fail "the clean-up did not fail (no word of rm's): $(said)"
  run FailsInADesktop PARLOX_SANITIZE=0 PATH="$scratch/bin:$PATH"
  [ "$status" != 0 ] || fail "a run whose test failed passed: $(said)"
}

case ${1:-} in
  skip) check_skip ;;
  signal) check_signal ;;
  cleanup) check_cleanup ;;
  *) fail "unknown case ${1:-}" ;;
esac
echo PASS
