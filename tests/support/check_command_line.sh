#!/bin/sh
# Runs a program with --help, --version and unknown arguments and checks what it prints where,
# and its exit status.   check_command_line.sh PROGRAM NAME VERSION
set -u
program="$1" name="$2" version="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect STATUS OUT_PATTERN ERR_PATTERN ARGS... (patterns are grep -x patterns one line must match,
# as Qt may warn on standard error first; "" means the stream stays empty)
expect() {
  status="$1" outPattern="$2" errPattern="$3"
  shift 3
  "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  got=$?
  [ "$got" = "$status" ] || fail "$name $*: exit status $got, expected $status"
  for stream in out err; do
    if [ "$stream" = out ]; then pattern="$outPattern"; else pattern="$errPattern"; fi
    if [ -z "$pattern" ]; then
      [ ! -s "$work/$stream" ] || fail "$name $*: unexpected std$stream: $(cat "$work/$stream")"
    else
      grep -qx -- "$pattern" "$work/$stream" || fail "$name $*: std$stream was: $(cat "$work/$stream")"
    fi
  done
}

usage="Usage: $name .*"
expect 0 "$name $version" "" --version
expect 0 "$usage" "" --help
expect 0 "$usage" "" -h
expect 0 "$usage" "" --version --help
expect 2 "" "$name: unrecognized argument --bogus" --bogus
expect 2 "" "$name: unrecognized argument extra" extra
grep -q -- "--version" "$work/err" || fail "$name extra: no usage on standard error"
if [ "${4:-}" = qt ]; then
  expect 2 "" "$name: unrecognized argument --bogus" -style Fusion --bogus
  expect 0 "$name $version" "" -style Fusion --version
fi

[ "$failures" = 0 ] || exit 1
echo "$name: help, version and unknown arguments answered as expected"
