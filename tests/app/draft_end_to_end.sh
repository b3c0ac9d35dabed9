#!/bin/sh
# The desktop app's draft across ended processes: the real program against the simulated phone
# behind a private "/var/run/usbmuxd", under the X server the caller gives (xvfb-run) with a
# window manager, driven by keys as a person would. SIGTERM, SIGHUP and SIGINT each keep the
# unapplied edit and end the program with 128+n, asking nothing; kill -9 a moment after an edit
# loses nothing; the next start offers the draft back, and Discard removes it.
#   draft_end_to_end.sh QUORVANE SIMDEVICE PHONE.json        (exit 77: cannot run here)
set -eu
app=$1 simdevice=$2 scenario=$3

if [ "${QUORVANE_IN_PRIVATE_RUN:-}" != 1 ]; then
  for tool in xdotool openbox unshare; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  [ -n "${DISPLAY:-}" ] || { echo "skipped: no X display"; exit 77; }
  if [ "$(id -u)" = 0 ]; then ns="-m"; else ns="-r -m"; fi
  # shellcheck disable=SC2086 # $ns is one or two options
  unshare $ns true 2>/dev/null || { echo "skipped: no private mount namespace here"; exit 77; }
  # shellcheck disable=SC2086
  QUORVANE_IN_PRIVATE_RUN=1 exec unshare $ns --propagation private sh "$0" "$@"
fi

mount -t tmpfs tmpfs /run
work=$(mktemp -d /tmp/quorvane-draft-XXXXXX)
log=$work/app.log
udid=00008110-00DE0A0C0FFEE001
draft=$work/data/Quorvane/Drafts/$udid.plist
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  echo "--- the app's log"; grep -v 'quorvane.icons' "$log" || true
  exit 1
}

"$simdevice" /var/run/usbmuxd "$scenario" >"$work/sim.log" 2>&1 </dev/null &
pids="$pids $!"
openbox --sm-disable >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 100); do [ -S /var/run/usbmuxd ] && break; sleep 0.05; done

# Waits (10 s at most) until a visible window's title matches; prints its id.
window() {
  for _ in $(seq 50); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}

start() {
  : >"$log"
  XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$app" >>"$log" 2>&1 </dev/null &
  app_pid=$!
  picker=$(window '^Quorvane$') || fail "no window"
  xdotool windowactivate --sync "$picker"
  # The picker puts the focus on the first row's Connect once the list is read.
  sleep 2
  xdotool key Return
  window '^Demo iPhone$' >/dev/null || fail "not connected"
  sleep 1
}

# Sends a signal and checks the status the program ends with.
end_with() {
  kill -s "$1" "$app_pid"
  status=0
  wait "$app_pid" || status=$?
  [ "$status" = "$2" ] || fail "SIG$1 ended the app with $status, not $2"
}

# Waits (5 s at most) for the draft to be there, or gone with "absent".
draft_is() {
  for _ in $(seq 50); do
    if [ "$1" = present ] && [ -s "$draft" ]; then return 0; fi
    if [ "$1" = absent ] && [ ! -e "$draft" ]; then return 0; fi
    sleep 0.1
  done
  fail "the draft is not $1"
}

answer_offer() {
  grep -q "draft of $udid offered: Restore 1 unapplied change from " "$log" || fail "no draft offered"
  offer=$(window '^Unapplied changes$') || fail "the offer is not shown"
  xdotool windowactivate --sync "$offer"
  sleep 0.3
  if [ "$1" = restore ]; then xdotool key Return; else xdotool key Tab space; fi
  sleep 0.5
  grep -q "draft of $udid ${1}d\|draft of $udid ${1}ed" "$log" || fail "the offer was not answered: $1"
}

# An edit (the first app one slot on), then SIGTERM: no question, the draft kept.
start
xdotool key alt+Right
draft_is present
end_with TERM 143
grep -q "signal 15: unapplied edits kept as a draft; quitting" "$log" || fail "SIGTERM did not keep the edit"
draft_is present

for signal in HUP:129:1 INT:130:2; do
  start
  answer_offer restore
  end_with "${signal%%:*}" "$(echo "$signal" | cut -d: -f2)"
  grep -q "signal ${signal##*:}: unapplied edits kept as a draft; quitting" "$log" || fail "SIG${signal%%:*} lost the edit"
  draft_is present
done

# Killed outright a moment after the restored edit was written again: nothing lost.
start
answer_offer restore
sleep 1
kill -s KILL "$app_pid"
{ wait "$app_pid"; } 2>/dev/null || true
start
answer_offer discard
draft_is absent
end_with TERM 143
grep -q "signal 15: no unapplied edits; quitting" "$log" || fail "the discarded draft came back"
draft_is absent
echo "passed"
