# shellcheck shell=sh disable=SC2154,SC2034 # its variables are set, and read, by the sourcing script
# The desktop app against the simulated phone with Orca listening: sourced by the Orca test
# and scripts/measure-history-heard, with $app, $simdevice, $demo and $orca (this folder) set.
# The sourcing script runs again, with its arguments, in namespaces of its own (a private
# "/var/run/usbmuxd"; Orca apart from any other) and an Orca session (orca-session) under
# openbox, and goes on there with the helpers below. Exits 77 where it cannot run.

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
  QUORVANE_IN_ORCA_SESSION=1 exec "$orca/orca-session" "$work" sh "$0" "$@"
fi

# shellcheck source=tests/app/orca/spoken.sh
. "$orca/spoken.sh"
# shellcheck source=tests/app/orca/keys.sh
. "$orca/keys.sh"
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

# The review, opened after the first FROM utterances, heard as a person hears it before acting:
# Apply to Device said, then the moment after its reading in which the app takes no key to
# press it (the speech itself is not waited for here).
review_heard() {
  expect_spoken "Apply to Device push button." "$1" 20
  sleep 1.2
}

stop() {
  kill "$app_pid"
  wait "$app_pid" || true
  kill "$sim_pid"
  wait "$sim_pid" || true
  app_pid="" sim_pid=""
}

# What Orca says of Write History's newest row, the write the app made minutes ago (grep's
# pattern): the nine planted are hours old.
newest_write=', \(now\|[0-9]* \(second\|minute\)s\? ago\)\.'

# Nine writes before the one the app made on the phone: its snapshot and record again under the
# names of the nine hours before, as earlier writes would have left them.
plant_writes() {
  folder=$(find "$work/appdata/Quorvane/Snapshots" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  made=""
  [ -z "$folder" ] || made=$(find "$folder" -maxdepth 1 -name '*.plist' -printf '%f\n' | head -n 1)
  [ -n "$made" ] || fail "no snapshot of the write"
  label=${made#???????????????????}
  for hours in 1 2 3 4 5 6 7 8 9; do
    name=$(date -u -d "-$hours hour" +%Y%m%d-%H%M%S).000$label
    cp "$folder/$made" "$folder/$name"
    sed "s/$made/$name/" "$folder/$made.report.json" >"$folder/$name.report.json"
  done
  [ "$(find "$folder" -maxdepth 1 -name '*.plist' | wc -l)" = 10 ] || fail "the ten writes were not planted"
}

# Ctrl+Y in the editor opens Write History; heard_ms is set to the milliseconds from the key to
# Orca's handing its newest row, the write made, to speech. The run fails when that is not
# heard within a minute: about a second alone, it was 20 to 30 s beside other Orca runs on a
# loaded machine when every row's labels were told to Orca one by one.
history_heard_ms() {
  quiet
  _offset=$(log_size)
  xdotool keydown ctrl
  sleep 0.15
  _pressed=$(date +%s%N)
  xdotool key y
  xdotool keyup ctrl
  heard_ms=$(wait_spoken_ms "$newest_write" "$_offset" "$_pressed" 60) ||
    fail "Write History's newest write was not heard"
}
