# Sourced by the test scripts: a work directory removed on exit, and check,
# which counts a condition as passed or failed (same, two texts that must be
# equal, showing both when they differ); need skips a script, status 77,
# where a tool is absent; finish prints the closing "N passed, N failed"
# line and gives the status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $name"; fi
}
same() {  # same NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); return; fi
  failed=$((failed + 1))
  echo "FAIL $1"
  diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/  /'
}
need() {  # need TOOL...
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then echo "$tool is absent: skipped"; exit 77; fi
  done
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
