#!/usr/bin/env bash
# scripts/wine-run runs a program once more only when it failed before
# printing anything but Wine's own lines (Wine could not start it), showing
# Wine's own messages; a program that ran and failed is run once.
#   wine_run_test.sh STAND_IN.exe
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
stand_in=$1
source "$root/tests/scripts/case_report.sh"
# mode, expected exit code, expected runs, text expected in the runner's
# messages ("" for none: then nothing of the runner's may appear)
cases=(
  "silent-once|0|2|exited with 3 before printing anything"
  "silent|3|2|running"
  "loader-once|0|2|could not load kernel32.dll"
  "teb-once|0|2|failed to map the shared user data"
  "fail|1|1|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r mode code runs says <<<"$case"
  folder=$(mktemp -d "${TMPDIR:-/tmp}/wine_run_test.XXXXXX")
  (cd "$folder" && "$root/scripts/wine-run" "$stand_in" "$mode" >"$folder/stdout" 2>"$folder/stderr")
  status=$?
  counted=$(tr -dc 0-9 <"$folder/runs" 2>/dev/null)
  counted=${counted:-0}
  problem=""
  [ "$status" -eq "$code" ] || problem+=" exit code $status, not $code;"
  [ "$counted" -eq "$runs" ] || problem+=" ran $counted times, not $runs;"
  if [ -n "$says" ]; then
    grep -q "$says" "$folder/stderr" || problem+=" the runner did not say '$says';"
    grep -q "Wine's messages" "$folder/stderr" || problem+=" Wine's messages were not shown;"
  else
    grep -q "wine-run:" "$folder/stderr" && problem+=" the runner spoke of a start-up failure;"
  fi
  report_case "$mode" "$problem" stdout "$folder/stdout" stderr "$folder/stderr"
  rm -rf "$folder"
done
exit $((failures > 0))
