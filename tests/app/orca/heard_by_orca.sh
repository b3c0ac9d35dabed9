#!/bin/sh
# What a blind person hears of the desktop app: the real program, driven by keys alone under a
# window manager, with Debian's screen reader Orca listening in a session of its own
# (orca-session), and what Orca handed to speech-dispatcher read from its log (spoken.sh).
# Against the simulated phone behind a private "/var/run/usbmuxd":
#   - a phone that refuses this computer: the refusal is said;
#   - a slow phone: connecting, a search that finds nothing, the choice made in a folder's
#     "Move out", the page arrows (the focus stays with them and the page is said), a search's
#     count, a search hit inside a folder (its sheet opens on that app), an unplug while editing
#     and the plug-in, each phase of a write once and nothing after the verdict, a snapshot
#     staged, a layout saved;
# and never "unfocused dialog". Each run's control is the picker's first Connect: when Orca
# does not say it, Orca heard nothing of the app and the run fails as invalid.
#   heard_by_orca.sh QUORVANE SIMDEVICE DEMO-FOLDER        (exit 77: cannot run here)
set -eu
app=$1 simdevice=$2 demo=$3
here=$(cd "$(dirname "$0")" && pwd)

if [ "${QUORVANE_IN_PRIVATE_RUN:-}" != 1 ]; then
  for tool in orca speech-dispatcher dbus-daemon xdotool openbox unshare; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  [ -n "${DISPLAY:-}" ] || { echo "skipped: no X display"; exit 77; }
  # Its own mounts for /var/run/usbmuxd; its own process numbers, since Orca will not start
  # beside another Orca of the same user, and everything started here ends with it.
  if [ "$(id -u)" = 0 ]; then ns="-m -p -f --mount-proc"; else ns="-r -m -p -f --mount-proc"; fi
  # shellcheck disable=SC2086 # $ns is several options
  unshare $ns true 2>/dev/null || { echo "skipped: no private mount and process namespaces here"; exit 77; }
  # Removed once the namespace, and every process in it, has ended.
  work=$(mktemp -d /tmp/quorvane-orca-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  status=0
  # shellcheck disable=SC2086
  QUORVANE_IN_PRIVATE_RUN=1 QUORVANE_WORK=$work unshare $ns --kill-child --propagation private sh "$0" "$@" ||
    status=$?
  exit "$status"
fi

work=$QUORVANE_WORK
if [ "${QUORVANE_IN_ORCA_SESSION:-}" != 1 ]; then
  mount -t tmpfs tmpfs /run
  openbox --sm-disable >/dev/null 2>&1 &
  QUORVANE_IN_ORCA_SESSION=1 exec "$here/orca-session" "$work" sh "$0" "$@"
fi

# shellcheck source=tests/app/orca/spoken.sh
. "$here/spoken.sh"
# shellcheck source=tests/app/orca/keys.sh
. "$here/keys.sh"
log=$work/app.log
sim_pid="" app_pid=""
finish() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
}
trap finish EXIT
fail() {
  echo "FAILED: $*"
  echo "--- what Orca said"
  spoken
  echo "--- the app's log"
  grep -v 'quorvane.icons' "$log" 2>/dev/null || true
  exit 1
}
# TEXT, a whole utterance, was said exactly once after the first FROM utterances.
said_once() {
  [ "$(spoken_after "$2" | grep -cxF -- "$1")" = 1 ] || fail "Orca did not say once: $1"
}
# Said by Orca within SECONDS (default 15) after the first FROM utterances, or the run fails.
expect_spoken() {
  wait_spoken "$1" "${3:-15}" "$2" || fail "Orca did not say: $1"
}

# Waits (10 s at most) until a visible window's title matches; prints its id.
window() {
  for _ in $(seq 100); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# The simulator with SCENARIO, and the app on it, its picker active; then the run's control.
start() {
  rm -f /var/run/usbmuxd
  "$simdevice" /var/run/usbmuxd "$demo/$1" >"$work/sim.log" 2>&1 </dev/null &
  sim_pid=$!
  for _ in $(seq 100); do [ -S /var/run/usbmuxd ] && break; sleep 0.05; done
  : >"$log"
  from=$(spoken_count)
  XDG_DATA_HOME=$work/appdata XDG_CONFIG_HOME=$work/appconfig QT_QPA_PLATFORM=xcb "$app" >>"$log" 2>&1 </dev/null &
  app_pid=$!
  picker=$(window '^Quorvane$') || fail "no window"
  xdotool windowactivate --sync "$picker"
  # The control: the first Connect, where the picker opens or a Tab or two on.
  connect="Connect to Demo iPhone over USB push button"
  wait_spoken "$connect" 5 "$from" || tab_to "$connect" ||
    fail "invalid run: Orca never said the picker's first Connect, so it heard nothing of the app"
}

# KEY (default Return) closes a sheet: the editor's window is active again and Orca has said
# where the focus is.
back_to_editor() {
  _from=$(spoken_count)
  press "${1:-Return}"
  for _ in $(seq 100); do
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "Demo iPhone" ] && break
    sleep 0.1
  done
  [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "Demo iPhone" ] || fail "the sheet did not close"
  said_after_key "$_from" 10 >/dev/null || fail "nothing was said of the editor once the sheet closed"
}

stop() {
  kill "$app_pid"
  wait "$app_pid" || true
  kill "$sim_pid"
  wait "$sim_pid" || true
  app_pid="" sim_pid=""
}

# ---- What changes is said (run in the slow phone's session once it is connected, the editor's
# first tile focused; it leaves the focus there).
# The first Ctrl+F says the field; letters that match nothing from the first one say "No
# matches"; Down in the folder sheet's "Move out" says the page it now names.
heard_as_it_changes() {
  from=$(spoken_count)
  press ctrl f
  expect_spoken "Find app, folder or page text." "$from" 5
  from=$(spoken_count)
  xdotool type --delay 50 Zzq
  expect_spoken "notification No matches." "$from"
  from=$(spoken_count)
  press Escape
  expect_spoken "Page 1, row 1, column 1." "$from" 5

  # The folder found by its name opens on Return.
  from=$(spoken_count)
  press ctrl f
  sleep 0.5
  xdotool type --delay 50 Util
  expect_spoken "notification 1 match." "$from"
  from=$(spoken_count)
  press Return
  expect_spoken "Folder Utilities dialog" "$from" 10
  expect_spoken "Page 1, row 1, column 1, in folder Utilities." "$from" 10
  tab_to "Move out combo box" || fail "no Move out in the folder sheet"
  from=$(spoken_count)
  press Down
  expect_spoken "notification Page 2." "$from" 5
  back_to_editor Escape
  # Back to the shown page's first tile, wherever closing the sheet left the focus.
  from=$(spoken_count)
  press ctrl f
  sleep 0.5
  press Escape
  expect_spoken "Page 1, row 1, column 1." "$from" 5
}
# ----

# ---- A tile's menu is heard alone (run with a tile focused; it leaves the focus there): Shift+F10
# says the menu's first command, and the window under the menu is not read again after it.
menu_heard_alone() {
  quiet
  from=$(spoken_count)
  press shift F10
  expect_spoken "Make Folder with " "$from" 5
  quiet
  ! spoken_after "$from" | grep -nx "Demo iPhone frame\." || fail "the window was read again under the tile's menu"
  press Escape
  quiet
}
# ----

# A phone that refuses this computer: the refusal is said as it comes.
start trust-refused.json
from=$(spoken_count)
press Return
expect_spoken "notification Demo iPhone no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust." "$from"
stop

# A slow phone: each wait is long enough to be said.
start slow-phone.json
from=$(spoken_count)
press Return
connecting="notification Connecting to Demo iPhone… Unlock it and tap Trust if it asks. Attempt 1 of 30."
expect_spoken "$connecting" "$from"
expect_spoken "Page 1, row 1, column 1." "$from"
said_once "$connecting" "$from"

heard_as_it_changes
menu_heard_alone

# The page arrows: the one that turns off as it is pressed hands the focus to the other, never
# on to Disconnect, and the page shown is said.
tab_to "Next page push button" || fail "no Next page"
arrows=$(spoken_count)
press space
expect_spoken "notification Page 2 of 2." "$arrows" 5
expect_spoken "Previous page push button" "$arrows" 5
from=$(spoken_count)
press space
expect_spoken "notification Page 1 of 2." "$from" 5
expect_spoken "Next page push button" "$from" 5
! spoken_after "$arrows" | grep -n "Disconnect" || fail "the focus left the page arrows for Disconnect"

from=$(spoken_count)
# Orca may not name the search field: the focus can reach it before Orca hears of the field.
press ctrl f
sleep 0.5
xdotool type --delay 50 Safari
expect_spoken "notification 1 match." "$from"
from=$(spoken_count)
press Escape
# Back where the person was before the search.
expect_spoken "Next page push button" "$from" 5

# A hit inside a folder: the folder's sheet opens on the app found, not on its first app.
from=$(spoken_count)
press ctrl f
sleep 0.5
xdotool type --delay 50 Voice
expect_spoken "notification 2 matches." "$from"
from=$(spoken_count)
press Return
expect_spoken "Page 1, row 1, column 2, in folder Utilities." "$from" 10
spoken_after "$from" | grep -qx "Voice Memos." || fail "the app found was not said"
! spoken_after "$from" | grep -n "^Calculator\.$" || fail "the sheet's first app took the focus"
back_to_editor Escape
from=$(spoken_count)
press Escape
expect_spoken "Next page push button" "$from" 5
# A hit on the page: its tile takes the focus.
from=$(spoken_count)
press ctrl f
sleep 0.5
xdotool type --delay 50 Notes
press Return
expect_spoken "Page 1, row 1, column 1." "$from" 10

# An edit, then the phone unplugged and plugged in again.
from=$(spoken_count)
press alt Right
expect_spoken "Page 1, row 1, column 2." "$from" 5
from=$(spoken_count)
kill -USR1 "$sim_pid"
unplugged="notification Demo iPhone was unplugged; your edits are kept."
expect_spoken "$unplugged" "$from"
kill -USR2 "$sim_pid"
reconnected="notification Reconnected to Demo iPhone over USB."
expect_spoken "$reconnected" "$from"
unplug=$from

# The write: its phases once each, in order, all before the verdict.
tab_to "Apply Changes push button" || fail "no Apply Changes"
from=$(spoken_count)
press Return
expect_spoken "Apply to Device push button." "$from" 20
writing=$(spoken_count)
press Return
expect_spoken "Verified clean dialog" "$writing" 40
back_to_editor

# The snapshot the write made, staged from its sheet.
tab_to "Snapshots push button" || fail "no Snapshots"
from=$(spoken_count)
press Return
expect_spoken "Stage snapshot of " "$from" 10
from=$(spoken_count)
press Return
expect_spoken "notification Snapshot of " "$from"
spoken_after "$from" | grep -q '^notification Snapshot of [0-9][0-9]:[0-9][0-9]:[0-9][0-9] staged: 1 change\.$' ||
  fail "the staged snapshot was not said with its change count"

# The layout saved under a name.
from=$(spoken_count)
press ctrl l
expect_spoken "Saved layouts dialog" "$from" 10
# With no layout saved yet the sheet opens on Save Current Layout…; a Tab before its focus is
# said would go past it.
expect_spoken "Save Current Layout… push button" "$from" 10
from=$(spoken_count)
press Return
expect_spoken "Name text." "$from" 10
xdotool type --delay 50 Morning
press Return
expect_spoken 'notification Saved as Morning.' "$from"
back_to_editor Escape

# Read after everything else: nothing came late or twice.
said_once "$unplugged" "$unplug"
said_once "$reconnected" "$unplug"
phases=$(spoken_after "$writing" | grep -n '^notification \(Applying\|Taking a snapshot\|Writing\|Waiting for the device\|Reading back\|Comparing\)' || true)
verdict=$(spoken_after "$writing" | grep -n -m 1 '^Verified clean dialog' | cut -d: -f1)
expected="notification Applying
notification Taking a snapshot…
notification Writing…
notification Waiting for the device to settle…
notification Reading back…"
# Comparing takes a moment; it is said only when it lasts past the announcement's hold, which a
# loaded machine decides.
[ "$(echo "$phases" | cut -d: -f2- | sed 's/^\(notification Applying\)[ ,].*$/\1/' |
     sed '$ {/^notification Comparing…$/d}')" = "$expected" ] ||
  fail "the write's phases were not said once each, in order: $phases"
last=$(echo "$phases" | tail -n 1 | cut -d: -f1)
[ "$last" -lt "$verdict" ] || fail "a phase was said after the verdict: $phases (verdict at $verdict)"
stop

! spoken | grep -n "unfocused dialog" || fail "Orca counted an unfocused dialog"
echo "passed"
