#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT stop a scripts/convert run at any moment of it,
# sent to its whole process group or to the script alone, and so does
# `timeout`: while it waits for another run's build, while it builds, and
# while the converter runs. The run exits with 21 (`timeout` with its own
# 124 unless it preserves the status) and says it was interrupted, the
# converter is stopped before it writes (an older output stays as it was),
# and once the run has ended nothing of it is left: no build, no converter,
# no Wine server, no Wine service, no scratch file.
# SIGTERM to the group used to end the script with 143 and leave the Wine
# server and its services running; SIGTERM to the script alone left the
# converter to finish and replace the older output. A signal during the
# set-up or the build used to end the run with 143 or 130 and no word, and
# SIGTERM to the script alone left the build running.
#   convert_signal_test.sh SCRATCH_FOLDER
# Wine and cmake are stand-ins here (first on PATH, with Wine's wineserver
# and wineboot), so that what is left running can be told for sure: each of
# their lasting processes notes its pid. The build ends at once, or with
# STAND_IN_BUILD=waits works (a compiler below it) until it is stopped. The
# converter prints its first line, works for ten seconds, then writes its
# -o file; the server and the services run until "wineserver -k", in
# sessions of their own as Wine's do. The rest of the run (its set-up, its
# build lock, its display, scripts/with-display and scripts/wine-run) is
# real.
set -uo pipefail
set -m
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/case_report.sh"
folder=$1/convert_signal
rm -rf "$folder"
mkdir -p "$folder/bin" "$folder/prefix" "$folder/pids" "$folder/tmp"
export WINEPREFIX=$folder/prefix
touch "$WINEPREFIX/system.reg"  # a prefix that is set up already
unset TORVEX_DISPLAY
export STAND_IN_PIDS=$folder/pids
export TMPDIR=$folder/tmp

# The pids the stand-ins noted that still run.
running_stand_ins() {
  local file pid
  for file in "$STAND_IN_PIDS"/*.pid; do
    [ -e "$file" ] || continue
    pid=$(cat "$file")
    kill -0 "$pid" 2>/dev/null && echo "$(basename "$file" .pid):$pid"
  done
}
holder=""  # a stand-in for another run holding the build lock
cleanup() {
  local left
  [ -n "$holder" ] && kill -- "-$holder" 2>/dev/null
  for left in $(running_stand_ins); do kill -KILL "${left#*:}" 2>/dev/null; done
  rm -rf "$folder"
}
trap cleanup EXIT

cat >"$folder/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
# -p starts the server (once), -k ends it and every service, -w waits for
# the server to end.
alive() { [ -e "$STAND_IN_PIDS/$1.pid" ] && kill -0 "$(cat "$STAND_IN_PIDS/$1.pid")" 2>/dev/null; }
case "${1:-}" in
  -p*)
    alive server || setsid -f bash -c 'echo $$ >"$STAND_IN_PIDS/server.pid"; exec sleep 600' </dev/null >/dev/null 2>&1
    for _ in $(seq 50); do alive server && break; sleep 0.02; done
    ;;
  -k)
    for name in server service-1 service-2 service-3; do
      alive "$name" && kill -KILL "$(cat "$STAND_IN_PIDS/$name.pid")"
    done
    ;;
  -w)
    while alive server; do sleep 0.05; done
    ;;
esac
exit 0
EOF
cat >"$folder/bin/wineboot" <<'EOF'
#!/bin/sh
exit 0
EOF
cat >"$folder/bin/wine" <<'EOF'
#!/usr/bin/env bash
alive() { [ -e "$STAND_IN_PIDS/$1.pid" ] && kill -0 "$(cat "$STAND_IN_PIDS/$1.pid")" 2>/dev/null; }
case "${1:-}" in
  wineboot)
    # Wine's services, started by the display script for the whole run.
    for n in 1 2 3; do
      alive "service-$n" ||
        N=$n setsid -f bash -c 'echo $$ >"$STAND_IN_PIDS/service-$N.pid"; exec sleep 600' </dev/null >/dev/null 2>&1
    done
    exit 0
    ;;
  *fbxtotorvex.exe) ;;
  *) exit 0 ;;
esac
echo $$ >"$STAND_IN_PIDS/converter.pid"
printf 'Quillmoor 2.12.0.0\n\n'
for _ in $(seq 200); do sleep 0.05; done
while [ $# -gt 0 ] && [ "$1" != -o ]; do shift; done
output=${2#Z:}
echo "new output" >"${output//\\//}"
printf 'Export Complete\n'
EOF
cat >"$folder/bin/cmake" <<'EOF'
#!/usr/bin/env bash
[ "${STAND_IN_BUILD:-}" = waits ] || exit 0
echo $$ >"$STAND_IN_PIDS/build.pid"
sleep 600 &
echo $! >"$STAND_IN_PIDS/compiler.pid"
wait
EOF
chmod +x "$folder/bin/"*
export PATH=$folder/bin:$PATH
echo "FBX stand-in" >"$folder/in.fbx"
build_lock=$root/build/.convert-build.lock
mkdir -p "$root/build"

# Waits until the run $1 is at the moment $2 (or has ended): the converter
# has printed its first line, the build works, or the run waits for the
# build lock (its flock, noted as a stand-in's so that one left waiting is
# seen).
wait_for_moment() {
  local run=$1 moment=$2 waiting
  while kill -0 "$run" 2>/dev/null; do
    case $moment in
      converter) grep -q '^Quillmoor' "$log" 2>/dev/null && return ;;
      build) [ -s "$STAND_IN_PIDS/compiler.pid" ] && return ;;
      "build lock")
        waiting=$(pgrep -P "$run" -x flock)
        [ -n "$waiting" ] && echo "$waiting" >"$STAND_IN_PIDS/lock-wait.pid" && return
        ;;
    esac
    sleep 0.05
  done
}

# moment | signal | sent to the run's process group, to the script alone,
# or by `timeout` after 3 s (with --preserve-status or not) | exit code |
# what the run says ({signal} and {output} stand for the case's)
interrupted_before_start="the run was interrupted (SIG{signal}) before the converter started; {output} was not written by this run"
cases=(
  "converter|TERM|group|21|the converter was interrupted (SIG{signal})"
  "converter|TERM|script|21|the converter was interrupted (SIG{signal})"
  "converter|HUP|group|21|the converter was interrupted (SIG{signal})"
  "converter|HUP|script|21|the converter was interrupted (SIG{signal})"
  "converter|INT|group|21|the converter was interrupted (SIG{signal})"
  "converter|INT|script|21|the converter was interrupted (SIG{signal})"
  "build|TERM|group|21|$interrupted_before_start"
  "build|TERM|script|21|$interrupted_before_start"
  "build|HUP|script|21|$interrupted_before_start"
  "build|INT|group|21|$interrupted_before_start"
  "build lock|TERM|script|21|$interrupted_before_start"
  "build lock|INT|group|21|$interrupted_before_start"
  "build|TERM|timeout|124|$interrupted_before_start"
  "build|TERM|timeout --preserve-status|21|$interrupted_before_start"
)
for case in "${cases[@]}"; do
  IFS='|' read -r moment signal target code says <<<"$case"
  output=$folder/out.kmf
  says=${says//\{signal\}/$signal}
  says=${says//\{output\}/$output}
  log=$folder/run.log
  echo "older output" >"$output"
  rm -f "$log" "$STAND_IN_PIDS"/*.pid
  holder=""
  if [ "$moment" = "build lock" ]; then
    # Another run's build holds the lock.
    flock -x "$build_lock" sleep 600 &
    holder=$!
    until [ -n "$(pgrep -P "$holder" -x sleep)" ]; do sleep 0.05; done
  fi
  build=""
  [ "$moment" = build ] && build=waits
  case $target in
    timeout*) STAND_IN_BUILD=$build $target 3 "$root/scripts/convert" "$folder/in.fbx" "$output" >"$log" 2>&1 & ;;
    *) STAND_IN_BUILD=$build "$root/scripts/convert" "$folder/in.fbx" "$output" >"$log" 2>&1 & ;;
  esac
  run=$!
  problem=""
  wait_for_moment "$run" "$moment"
  case $target in
    group) kill -"$signal" -- "-$run" ;;
    script) kill -"$signal" "$run" ;;
  esac
  wait "$run"
  status=$?
  if [ -n "$holder" ]; then
    kill -- "-$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    holder=""
  fi
  [ "$status" -eq "$code" ] || problem+=" exit code $status, not $code;"
  grep -qF "convert: $says" "$log" || problem+=" the run did not say '$says';"
  [ "$(cat "$output")" = "older output" ] || problem+=" the older output was replaced;"
  # A process that was sent its end may take a moment to go.
  for _ in $(seq 200); do
    [ -z "$(running_stand_ins)" ] && break
    sleep 0.05
  done
  left=$(running_stand_ins | tr '\n' ' ')
  [ -z "$left" ] || problem+=" still running after the run: $left;"
  # A converter left to finish writes after the run ended.
  [ -z "$left" ] || [ "$moment" != converter ] || sleep 11
  [ "$(cat "$output")" = "older output" ] || problem+=" the older output was replaced after the run;"
  leftovers=$(ls -A "$TMPDIR")
  [ -z "$leftovers" ] || problem+=" left in TMPDIR: $leftovers;"
  report_case "SIG$signal to the $target during the $moment" "$problem" log "$log"
  for left in $(running_stand_ins); do kill -KILL "${left#*:}" 2>/dev/null; done
  rm -rf "${TMPDIR:?}"/*
done
exit $((failures > 0))
