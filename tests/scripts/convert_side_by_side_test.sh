#!/usr/bin/env bash
# Two scripts/convert runs started together from one checkout both finish
# with exit code 0 and both outputs (they share the checkout's Wine prefix:
# the first to end must not end the other's Wine, nor its display). A run
# whose Wine is stopped under it is convert_killed_test.sh's.
#   convert_side_by_side_test.sh SCRATCH_FOLDER
# The runs use a Wine prefix of their own in SCRATCH_FOLDER, so ending its
# wineserver touches no other test.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
folder=$1/convert_side_by_side
rm -rf "$folder"
mkdir -p "$folder"
export WINEPREFIX=$folder/prefix
unset TORVEX_DISPLAY
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$folder"
}
trap cleanup EXIT

cp /usr/share/assimp/models/FBX/spider.fbx "$folder/spider.fbx"
cp /usr/share/assimp/models/FBX/box.fbx "$folder/box.fbx"

# A first run alone makes the prefix, so the two below start together.
"$root/scripts/convert" "$folder/box.fbx" >"$folder/first.log" 2>&1 || fail "the first run: $(cat "$folder/first.log")"

"$root/scripts/convert" "$folder/spider.fbx" "$folder/a.kmf" >"$folder/a.log" 2>&1 &
a=$!
"$root/scripts/convert" "$folder/box.fbx" "$folder/b.kmf" >"$folder/b.log" 2>&1 &
b=$!
wait "$a"; status_a=$?
wait "$b"; status_b=$?
for run in a b; do
  status_var=status_$run
  [ "${!status_var}" -eq 0 ] || fail "run $run exited with ${!status_var}: $(cat "$folder/$run.log")"
  [ -s "$folder/$run.kmf" ] || fail "run $run wrote no $run.kmf: $(cat "$folder/$run.log")"
done

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
