#!/usr/bin/env bash
# scripts/with-display makes a prefix whose set-up was cut short again, so
# that Wine can start programs in it, and says so; a sound prefix is used
# as it is. Runs in a prefix of its own, on a display of its own: the run
# around it holds its display until it ends.
#   with_display_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/with_display_test.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix
unset TORVEX_DISPLAY
source "$root/tests/scripts/case_report.sh"

# Runs with-display around "wine cmd /c echo WORD" and checks its exit code,
# its output and whether it said it made the prefix again (yes/no).
check() {
  local word=$1 remade=$2
  "$root/scripts/with-display" wine cmd /c echo "$word" >"$prefix.out" 2>"$prefix.err" </dev/null
  local status=$? problem=""
  [ "$status" -eq 0 ] || problem+=" exit code $status;"
  grep -q "$word" "$prefix.out" || problem+=" the program's output is missing;"
  if [ "$remade" = yes ]; then
    grep -q "making the prefix again" "$prefix.err" || problem+=" it did not say it made the prefix again;"
    grep -q "kernel32.dll" "$prefix.err" || problem+=" it did not show what Wine said;"
  else
    grep -q "making the prefix again" "$prefix.err" && problem+=" it made a sound prefix again;"
  fi
  report_case "$word" "$problem" stderr "$prefix.err"
  rm -f "$prefix.out" "$prefix.err"
}

check made no
check sound no
# What a set-up stopped halfway leaves: a registry, no system DLLs.
rm -f "$prefix/drive_c/windows/system32/kernel32.dll"
check repaired yes
check after no
exit $((failures > 0))
