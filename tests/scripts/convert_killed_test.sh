#!/usr/bin/env bash
# A scripts/convert run whose converter does not end by itself exits with 21
# and leaves no output: the converter killed by a signal, Wine stopped under
# it, and the run interrupted as Ctrl+C does (SIGINT to its whole process
# group; each run is a job of its own here), also when the run was started
# with Ctrl+C ignored, as a script's background job is (Xvfb and Wine still
# end on it).
#   convert_killed_test.sh SCRATCH_FOLDER
# Each case waits until the converter has printed its first line (a converter
# killed before it prints is run once more by scripts/wine-run), then stops
# it where it is and makes sure it has not finished before it is killed, so
# the kill always lands on an unfinished conversion. The input is the large
# shared rig, whose export takes many seconds after that first line. The
# runs use a Wine prefix of their own in SCRATCH_FOLDER, so stopping its
# wineserver touches no other test.
set -uo pipefail
set -m
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/case_report.sh"
folder=$1/convert_killed
rm -rf "$folder"
mkdir -p "$folder"
export WINEPREFIX=$folder/prefix
unset TORVEX_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$folder"
}
trap cleanup EXIT

input=$root/../shared/fixtures/perf/perf_rig.fbx
cp "$input" "$folder/rig.fbx" || { echo "FAILED: no $input"; exit 1; }

# The converter below the process $1: the process whose program (its first
# argument, as Wine sets it) is fbxtotorvex.exe.
converter_below() {
  ps -eo pid=,ppid=,args= | awk -v top="$1" '
    { parent[$1] = $2; program[$1] = $3 }
    END {
      for (pid in parent) {
        if (program[pid] !~ /fbxtotorvex\.exe$/) continue
        for (up = parent[pid]; up > 1; up = parent[up]) if (up == top) { print pid; exit }
      }
    }'
}

# case name | what the run's shell does before it starts the run | how the
# converter is ended (with the converter's pid in $pid and the run's in
# $run) | what the run says
cases=(
  "converter killed by a signal||kill -KILL \$pid|the converter was killed"
  "Wine stopped under it||wineserver -k|the converter was killed"
  "interrupted||kill -INT -- -\$run|the converter was interrupted"
  "interrupted, started with Ctrl+C ignored|trap '' INT|kill -INT -- -\$run|the converter was interrupted"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name start end says <<<"$case"
  log=$folder/run.log
  output=$folder/rig.kmf
  rm -f "$output" "$log"
  (
    eval "$start"
    exec "$root/scripts/convert" "$folder/rig.fbx"
  ) >"$log" 2>&1 &
  run=$!
  problem=""
  # Waits for the event: the converter has printed (or the run has ended).
  until grep -q '^Quillmoor' "$log" 2>/dev/null; do
    kill -0 "$run" 2>/dev/null || break
    sleep 0.05
  done
  pid=$(converter_below "$run")
  if [ -z "$pid" ]; then
    problem+=" the converter was not found running;"
  else
    kill -STOP "$pid"
    # Stopped, it can no longer finish: what it has done so far is all.
    if [ -e "$output" ] || grep -q "Export Complete" "$log"; then
      problem+=" the conversion finished before it could be killed;"
    fi
    eval "$end" >/dev/null 2>&1
    kill -CONT "$pid" 2>/dev/null
  fi
  wait "$run"
  status=$?
  [ "$status" -eq 21 ] || problem+=" exit code $status, not 21;"
  [ -e "$output" ] && problem+=" $output was written;"
  grep -q "^convert: .*$says" "$log" || problem+=" the run did not say '$says';"
  report_case "$name" "$problem" log "$log"
done
exit $((failures > 0))
