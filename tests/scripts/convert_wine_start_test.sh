#!/usr/bin/env bash
# scripts/convert passes on the converter's exit code 1 ("the FBX layer could
# not start") only when the converter gave it; when Wine fails to start the
# converter, or ends under it, the run ends with 21 and says so. A start
# that failed once is tried once more.
#   convert_wine_start_test.sh SCRATCH_FOLDER
# Wine is a stand-in here (first on PATH, with its wineserver and wineboot):
# what a real Wine does in these cases cannot be made on demand. The
# stand-in counts the converter's runs and acts as STAND_IN_MODE says; the
# rest of the run (its display, scripts/wine-run) is real.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/case_report.sh"
folder=$1/convert_wine_start
rm -rf "$folder"
mkdir -p "$folder/bin" "$folder/prefix"
trap 'rm -rf "$folder"' EXIT
export WINEPREFIX=$folder/prefix
touch "$WINEPREFIX/system.reg"  # a prefix that is set up already
unset TORVEX_DISPLAY
export STAND_IN_RUNS=$folder/runs

for program in wineserver wineboot; do
  printf '#!/bin/sh\nexit 0\n' >"$folder/bin/$program"
done
cat >"$folder/bin/wine" <<'EOF'
#!/usr/bin/env bash
# Anything but the converter (the display script's start of Wine) works.
case "${1:-}" in
  *fbxtotorvex.exe) ;;
  *) exit 0 ;;
esac
runs=$(($(cat "$STAND_IN_RUNS" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$STAND_IN_RUNS"
failed_start() {
  echo "${1}failed to map the shared user data: c0000018" >&2
  exit 1
}
case $STAND_IN_MODE in
  fails-once) [ "$runs" -eq 1 ] && failed_start "wine: " ;;
  fails) failed_start "wine: " ;;
  fails-unprefixed) failed_start "" ;;
  no-manager)
    printf 'Quillmoor 2.12.0.0\n\nfbx_torvex_export.cpp(26):   Error: Unable to create FBX Manager!\n'
    exit 1
    ;;
  display-lost)
    printf 'Quillmoor 2.12.0.0\n\nInput: x\n'
    echo "X connection to $DISPLAY broken (explicit kill or server shutdown)." >&2
    exit 1
    ;;
esac
# A converter that ran: writes its -o file.
while [ $# -gt 0 ] && [ "$1" != -o ]; do shift; done
output=${2#Z:}
echo written >"${output//\\//}"
printf 'Quillmoor 2.12.0.0\n\nExport Complete\n'
EOF
chmod +x "$folder/bin/"*
export PATH=$folder/bin:$PATH
echo "FBX stand-in" >"$folder/in.fbx"

# mode | exit code | converter runs | output written | what the run says
# ("" for nothing: then no line of the script's may appear)
cases=(
  "fails-once|0|2|yes|"
  "fails|21|2|no|the converter was not started: Wine failed to start it"
  "fails-unprefixed|21|1|no|the converter was not started: Wine failed to start it"
  "no-manager|1|1|no|"
  "display-lost|21|1|no|the converter ended with exit code 1 without its own reason"
)
for case in "${cases[@]}"; do
  IFS='|' read -r mode code runs written says <<<"$case"
  output=$folder/out.kmf
  log=$folder/run.log
  rm -f "$output" "$STAND_IN_RUNS"
  STAND_IN_MODE=$mode "$root/scripts/convert" "$folder/in.fbx" "$output" >"$log" 2>&1
  status=$?
  counted=$(cat "$STAND_IN_RUNS" 2>/dev/null || echo 0)
  problem=""
  [ "$status" -eq "$code" ] || problem+=" exit code $status, not $code;"
  [ "$counted" -eq "$runs" ] || problem+=" the converter ran $counted times, not $runs;"
  if [ "$written" = yes ]; then
    [ -e "$output" ] || problem+=" $output was not written;"
  else
    [ -e "$output" ] && problem+=" $output was written;"
  fi
  if [ -n "$says" ]; then
    grep -q "^convert: $says" "$log" || problem+=" the run did not say '$says';"
  else
    grep -q "^convert:" "$log" && problem+=" the script spoke of a failure;"
  fi
  report_case "$mode" "$problem" log "$log"
done
exit $((failures > 0))
