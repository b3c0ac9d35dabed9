# Keys as a person types them, sent with xdotool to the focused window, and the focus found by
# what Orca says (spoken.sh first). Orca holds each key press a moment before the app gets it:
# a chord sent at once can reach the app as its modifier alone, so the modifier goes down
# first, as a finger's does.

# press KEY, or press MODIFIER KEY (ctrl, alt, shift).
press() {
  if [ $# -eq 1 ]; then
    xdotool key "$1"
    return
  fi
  xdotool keydown "$1"
  sleep 0.15
  xdotool key "$2"
  xdotool keyup "$1"
}

# Waits (SECONDS, default 3) for Orca to say something after the first FROM utterances other
# than the key it echoes; prints those utterances.
said_after_key() {
  _from=$1 _tries=$((${2:-3} * 10))
  while [ "$_tries" -gt 0 ]; do
    _said=$(spoken_after "$_from" | grep -v '^[a-z ]* $' || true)
    if [ -n "$_said" ]; then
      # What follows the name (a description) comes in the same breath.
      sleep 0.2
      spoken_after "$_from" | grep -v '^[a-z ]* $' || true
      return 0
    fi
    sleep 0.1
    _tries=$((_tries - 1))
  done
  return 1
}

# Waits (5 s at most) until Orca has said nothing new for half a second: what it still has to
# say of the last key (a sheet's text, then its focus) would otherwise be read as the next key's.
quiet() {
  _last=$(spoken_count) _still=0 _tries=50
  while [ "$_still" -lt 5 ] && [ "$_tries" -gt 0 ]; do
    sleep 0.1
    _now=$(spoken_count)
    if [ "$_now" = "$_last" ]; then _still=$((_still + 1)); else _still=0 _last=$_now; fi
    _tries=$((_tries - 1))
  done
}

# Tab until Orca names the focus TEXT (a prefix of what it says on arriving), 30 Tabs at most.
tab_to() {
  for _ in $(seq 30); do
    quiet
    _mark=$(spoken_count)
    press Tab
    said_after_key "$_mark" | head -n 1 | grep -qF -- "$1" && return 0
  done
  return 1
}

# One Tab, and Orca names the focus TEXT (a prefix of what it says on arriving).
tab_says() {
  quiet
  _mark=$(spoken_count)
  press Tab
  said_after_key "$_mark" 5 | head -n 1 | grep -qF -- "$1"
}
