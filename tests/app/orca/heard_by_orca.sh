#!/bin/sh
# What a blind person hears of the desktop app: the real program, driven by keys alone under a
# window manager, with Debian's screen reader Orca listening in a session of its own
# (orca-session), and what Orca handed to speech-dispatcher read from its log (spoken.sh).
# Against the simulated phone behind a private "/var/run/usbmuxd":
#   - a phone that refuses this computer: the refusal is said;
#   - a slow phone: connecting, a search that finds nothing, the choice made in a folder's
#     "Move out" (opened after the search was cleared by Ctrl+A and Backspace), a page emptied and brought back by Undo keeping its tab before Add a page, a
#     page added said, Undo away from the tiles landing on the app it moved, the dock's limit
#     refused and said, Preview opening on Cancel, the page arrows (the focus stays with them
#     and the page is said), a search's count, a search hit inside a folder (its sheet opens on
#     that app), an unplug while editing and the plug-in, the review of five edits heard before
#     anything is written (a Return pressed again as it opens writes nothing unheard; how soon
#     it is heard printed), each phase of a write once and nothing after the verdict, a snapshot
#     staged, a layout saved, Write History with ten writes (its newest heard after Ctrl+Y, how
#     soon printed; Down and Up heard row by row), a field's text read whole, the stage's Undo
#     and Redo said, a menu command heard with its shortcut;
# and never "unfocused dialog". Each run's control is the picker's first Connect: when Orca
# does not say it, Orca heard nothing of the app and the run fails as invalid.
#   heard_by_orca.sh QUORVANE SIMDEVICE DEMO-FOLDER        (exit 77: cannot run here)
set -eu
app=$1 simdevice=$2 demo=$3
orca=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/app/orca/quorvane-under-orca.sh
. "$orca/quorvane-under-orca.sh"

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

  # The folder found by its name opens on Return, the search cleared by Ctrl+A and Backspace
  # and typed again first: Orca, looking for more selected text after them, went round and
  # round the app's objects, and the sheet opened then was not heard.
  from=$(spoken_count)
  press ctrl f
  sleep 0.5
  xdotool type --delay 50 Util
  expect_spoken "notification 1 match." "$from"
  quiet
  press ctrl a
  sleep 0.3
  press BackSpace
  quiet
  from=$(spoken_count)
  xdotool type --delay 50 Util
  expect_spoken "notification 1 match." "$from"
  from=$(spoken_count)
  press Return
  expect_spoken "Folder Utilities dialog" "$from" 10
  expect_spoken "Page 1, row 1, column 1, in folder Utilities." "$from" 10
  # A field is read whole, never a letter short ("Utilitie").
  from=$(spoken_count)
  tab_to "Folder name text" || fail "no name field in the folder sheet"
  expect_spoken "Utilities selected." "$from" 5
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

# ---- Keys and what Orca says of each, one a line of standard input: KEYS (as press takes them),
# a tab, and a part of one utterance it says within 10 s (nothing: only waits until it is quiet).
heard_for_keys() {
  while IFS='	' read -r keys heard; do
    [ -n "$keys" ] || continue
    quiet
    from=$(spoken_count)
    # shellcheck disable=SC2086 # a modifier and a key
    press $keys
    [ -z "$heard" ] || expect_spoken "$heard" "$from" 10
  done
}
# ----

# Ctrl+F, NAME and Return: its tile takes the focus and Orca says PLACE.
find_app() {
  quiet
  from=$(spoken_count)
  press ctrl f
  # Orca may not name the search field: the focus can reach it before Orca hears of the field.
  sleep 0.5
  xdotool type --delay 50 "$1"
  expect_spoken "notification 1 match." "$from"
  quiet
  from=$(spoken_count)
  press Return
  expect_spoken "$2" "$from" 10
}

# APP, found on page 2, moved to page 1 by Alt+Page Up: Orca says its new place.
to_page_one() {
  find_app "$1" "Page 2, row 1, column 1."
  from=$(spoken_count)
  press alt Prior
  expect_spoken "Page 1, row " "$from" 10
}

# ---- One key, the deed the person chose (run in the slow phone's session with the editor's
# first tile focused and nothing edited; it leaves it so).
heard_one_key_one_deed() {
  # Page 2 emptied, then back by Undo: its tab is still before Add a page.
  to_page_one Maps
  to_page_one Camera
  from=$(spoken_count)
  press ctrl z
  expect_spoken "Page 2, row 1, column 1." "$from" 10
  tab_to "Page 1 page tab" || fail "no Page 1 tab"
  tab_says "Page 2 page tab" || fail "Page 2's tab did not follow Page 1's"
  tab_says "Add a page push button" || fail "Add a page did not follow the page tabs"
  # Adding a page is said.
  from=$(spoken_count)
  press space
  expect_spoken "notification Page 3 added" "$from" 10
  # Undo takes it away again; the Undo below would otherwise take back the page, not the move.
  quiet
  press ctrl z
  # Undo pressed away from the tiles names the app moved and lands on its tile.
  tab_to "Apply Changes push button" || fail "no Apply Changes"
  from=$(spoken_count)
  press ctrl z
  expect_spoken "Maps." "$from" 10
  expect_spoken "Page 2, row 1, column 1." "$from" 10
  quiet
  ! spoken_after "$from" | grep -n "Dock, position" || fail "Undo left the focus on a tile nobody chose"

  # The dock's limit: a fourth app goes in, a fifth is refused, and that is said.
  find_app Notes "Page 1, row 1, column 1."
  from=$(spoken_count)
  press alt d
  expect_spoken "Dock, position 4." "$from" 10
  find_app Calendar "Page 1, row 1, column 1."
  from=$(spoken_count)
  press alt d
  expect_spoken "alert Edit refused." "$from" 10
  expect_spoken "The dock of Demo iPhone holds at most 4 apps: move one out of the dock first." "$from" 10
  back_to_editor Return
  ! spoken_after "$from" | grep -n "Dock, position 5" || fail "the dock went past its limit"

  # Preview opens its review on Cancel, never on Apply to Device.
  tab_to "Preview push button" || fail "no Preview"
  from=$(spoken_count)
  press space
  expect_spoken "Cancel push button" "$from" 20
  quiet
  ! spoken_after "$from" | grep -n "Apply to Device push button" || fail "Preview opened on Apply to Device"
  back_to_editor Escape
  # Nothing edited is left: the next checks start from the device's layout.
  tab_to "Apply Changes push button" || fail "no Apply Changes"
  from=$(spoken_count)
  press ctrl z
  expect_spoken "Page 1, row 1, column 1." "$from" 10
}
# ----

# ---- Write History with ten writes (run in the slow phone's session after its write, the focus
# in the editor; it leaves the focus there): the newest row heard soon after Ctrl+Y, Up and Down
# heard row by row. How soon is printed, not judged: scripts/measure-history-heard measures it.
heard_in_history() {
  plant_writes
  from=$(spoken_count)
  history_heard_ms
  echo "Write History's newest write heard $heard_ms ms after Ctrl+Y"
  expect_spoken "Write History dialog" "$from" 5
  # Down and Up go from row to row, each heard.
  quiet
  mark=$(log_size)
  press Down
  wait_spoken_ms ", 1 hour ago\." "$mark" "$(date +%s%N)" 15 >/dev/null || fail "Down did not say the write before"
  quiet
  mark=$(log_size)
  press Up
  wait_spoken_ms "$newest_write" "$mark" "$(date +%s%N)" 15 >/dev/null || fail "Up did not say the newest write again"
  back_to_editor Escape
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
heard_one_key_one_deed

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

# More edits for the review: Maps and Camera to page 1, Calendar into the dock.
to_page_one Maps
to_page_one Camera
find_app Calendar "Page 1, row 1, column 1."
from=$(spoken_count)
press alt d
expect_spoken "Dock, position 4." "$from" 10

# The review is heard before anything is written: Return pressed again as soon as it opens, in
# the silence before it is read, writes nothing; Apply to Device is said after the review.
tab_to "Apply Changes push button" || fail "no Apply Changes"
quiet
from=$(spoken_count)
mark=$(log_size)
pressed=$(date +%s%N)
press Return
window '^Review changes' >/dev/null || fail "no review"
press Return
review_ms=$(wait_spoken_ms "Review changes: nothing has been written yet dialog" "$mark" "$pressed" 60) ||
  fail "the review was not heard"
echo "Apply Changes' review heard $review_ms ms after the key"
expect_spoken "Apply to Device push button." "$from" 20
quiet
heard=$(spoken_after "$from")
echo "$heard" | grep -q "Review changes: nothing has been written yet dialog .*[0-9] changes" ||
  fail "the review's summary was not said with its changes"
review_at=$(echo "$heard" | grep -n -m 1 "Review changes: nothing has been written yet dialog" | cut -d: -f1)
apply_at=$(echo "$heard" | grep -n -m 1 "^Apply to Device push button" | cut -d: -f1)
applying_at=$(echo "$heard" | grep -n -m 1 "^notification Applying" | cut -d: -f1)
[ "$apply_at" -gt "$review_at" ] || fail "Apply to Device was said before the review"
# The second Return came after the review was said, or it pressed nothing.
if [ -n "$applying_at" ]; then
  [ "$applying_at" -gt "$review_at" ] || fail "the write began before the review was heard"
  writing=$from
else
  # As review_heard: the moment after its reading in which the review takes no key.
  sleep 1.2
  writing=$(spoken_count)
  press Return
fi
# The write: its phases once each, in order, all before the verdict.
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
# Its time as the sheets give it ("5:48:24 PM"), never 17:48:24.
spoken_after "$from" | grep -Eq '^notification Snapshot of [0-9]{1,2}:[0-9]{2}:[0-9]{2}.{1,3}[AP]M staged: [0-9]+ changes?\.$' ||
  fail "the staged snapshot was not said with its time and change count"
# Undo takes the stage back and Redo puts it again, each said.
heard_for_keys <<'KEYS'
ctrl z	undone: no changes.
shift ctrl+z	staged:
ctrl z	undone: no changes.
KEYS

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

heard_in_history

# A menu command is heard with its shortcut, so the keys can be learnt by ear.
heard_for_keys <<'KEYS'
F10
Up	Quit Quorvane Ctrl+Q
Escape
KEYS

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
# Orca answered each key in time: none reached the app only after Qt's wait for it ran out.
echo "keys Orca did not answer in time: $(grep -c 'keyEventError' "$log" || true)"
# Keys pressed before the review was heard that reached it after, late: dropped, as they must be.
echo "keys pressed before the review could take them, dropped: $(grep -c 'could take it: dropped' "$log" || true)"
stop

! spoken | grep -n "unfocused dialog" || fail "Orca counted an unfocused dialog"
echo "passed"
