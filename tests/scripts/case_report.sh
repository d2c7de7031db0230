# Sourced by the script tests: the verdict on one case of a table.
failures=0

# report_case NAME PROBLEMS [LABEL FILE]...: prints "ok NAME" when PROBLEMS
# is empty; else "FAILED NAME:PROBLEMS", each FILE's lines under its LABEL,
# and counts the failure in $failures.
report_case() {
  local name=$1 problem=$2
  shift 2
  if [ -z "$problem" ]; then
    echo "ok $name"
    return
  fi
  echo "FAILED $name:$problem"
  while [ $# -ge 2 ]; do
    sed "s/^/  $1: /" "$2"
    shift 2
  done
  failures=$((failures + 1))
}
