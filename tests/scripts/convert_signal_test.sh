#!/usr/bin/env bash
# SIGTERM, SIGHUP and SIGINT stop a scripts/convert run, sent to its whole
# process group or to the script alone: the run exits with 21 and says it
# was interrupted, the converter is stopped before it writes (an older
# output stays as it was), and once the run has ended nothing of it is
# left: no converter, no Wine server, no Wine service, no scratch file.
# SIGTERM to the group used to end the script with 143 and leave the Wine
# server and its services running; SIGTERM to the script alone left the
# converter to finish and replace the older output.
#   convert_signal_test.sh SCRATCH_FOLDER
# Wine is a stand-in here (first on PATH, with its wineserver and wineboot),
# so that what is left running can be told for sure: each of its lasting
# processes notes its pid. The converter prints its first line, works for
# ten seconds, then writes its -o file; the server and the services run
# until "wineserver -k", in sessions of their own as Wine's do. The rest of
# the run (its display, scripts/with-display and scripts/wine-run) is real.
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
cleanup() {
  local left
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
chmod +x "$folder/bin/"*
export PATH=$folder/bin:$PATH
echo "FBX stand-in" >"$folder/in.fbx"

# signal | sent to the run's process group or to the script alone
cases=(
  "TERM|group" "TERM|script"
  "HUP|group" "HUP|script"
  "INT|group" "INT|script"
)
for case in "${cases[@]}"; do
  IFS='|' read -r signal target <<<"$case"
  output=$folder/out.kmf
  log=$folder/run.log
  echo "older output" >"$output"
  rm -f "$log" "$STAND_IN_PIDS"/*.pid
  "$root/scripts/convert" "$folder/in.fbx" "$output" >"$log" 2>&1 &
  run=$!
  problem=""
  until grep -q '^Quillmoor' "$log" 2>/dev/null; do
    kill -0 "$run" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$target" = group ]; then kill -"$signal" -- "-$run"; else kill -"$signal" "$run"; fi
  wait "$run"
  status=$?
  [ "$status" -eq 21 ] || problem+=" exit code $status, not 21;"
  grep -q "^convert: the converter was interrupted (SIG$signal)" "$log" ||
    problem+=" the run did not say it was interrupted by SIG$signal;"
  [ "$(cat "$output")" = "older output" ] || problem+=" the older output was replaced;"
  # A process that was sent its end may take a moment to go.
  for _ in $(seq 40); do
    [ -z "$(running_stand_ins)" ] && break
    sleep 0.05
  done
  left=$(running_stand_ins | tr '\n' ' ')
  [ -z "$left" ] || problem+=" still running after the run: $left;"
  # A converter left to finish writes after the run ended.
  [ -z "$left" ] || sleep 11
  [ "$(cat "$output")" = "older output" ] || problem+=" the older output was replaced after the run;"
  leftovers=$(ls -A "$TMPDIR")
  [ -z "$leftovers" ] || problem+=" left in TMPDIR: $leftovers;"
  report_case "SIG$signal to the $target" "$problem" log "$log"
  for left in $(running_stand_ins); do kill -KILL "${left#*:}" 2>/dev/null; done
  rm -rf "${TMPDIR:?}"/*
done
exit $((failures > 0))
