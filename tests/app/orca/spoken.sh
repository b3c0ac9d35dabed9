# What Orca has spoken, read from its debug log ($ORCA_DEBUG_LOG). An utterance counts only
# once Orca has handed it to speech-dispatcher ("SPEECH DISPATCHER: Speaking '<speak>…'"):
# Orca logs "SPEECH OUTPUT" also with speech off. Sourced by the Orca tests.

# Every utterance so far, one a line, as plain text (the word marks and escapes of the SSML
# Orca sends taken out, a line break inside one read as a space).
spoken() {
  [ ! -f "$ORCA_DEBUG_LOG" ] || spoken_in <"$ORCA_DEBUG_LOG"
}

# The utterances of a piece of Orca's log read from standard input.
spoken_in() {
  awk '
    function flush() {
      gsub(/<mark name="[0-9]+:[0-9]+"\/>/, "", text)
      sub(/^<speak>/, "", text); sub(/<\/speak>$/, "", text)
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&amp;/, "\\&", text)
      print text
      open = 0
    }
    !open && index($0, "SPEECH DISPATCHER: Speaking '"'"'") {
      text = substr($0, index($0, "Speaking '"'"'") + 10)
      open = 1
      if (sub(/<\/speak>'"'"' .*$/, "</speak>", text)) flush()
      next
    }
    open {
      line = $0
      if (sub(/<\/speak>'"'"' .*$/, "</speak>", line)) { text = text " " line; flush() } else text = text " " line
    }
  '
}

# How many utterances there are so far: a mark to read on from.
spoken_count() {
  # One line of the log begins each: cheaper than reading them, and it is asked often.
  if [ -f "$ORCA_DEBUG_LOG" ]; then grep -c "SPEECH DISPATCHER: Speaking '" "$ORCA_DEBUG_LOG" || true; else echo 0; fi
}

# The utterances after the first N.
spoken_after() {
  spoken | tail -n "+$(($1 + 1))"
}

# Waits until an utterance after the first FROM (default 0) holds TEXT, for SECONDS at most.
wait_spoken() {
  _text=$1 _tries=$((${2:-10} * 10)) _from=${3:-0}
  while [ "$_tries" -gt 0 ]; do
    spoken_after "$_from" | grep -qF -- "$_text" && return 0
    sleep 0.1
    _tries=$((_tries - 1))
  done
  return 1
}

# Orca's log so far in bytes: a mark for wait_spoken_ms.
log_size() {
  wc -c <"$ORCA_DEBUG_LOG"
}

# Waits (SECONDS at most) until an utterance in Orca's log past byte OFFSET matches PATTERN
# (grep's); prints
# the milliseconds from START (date +%s%N) to seeing it. Reading only the log's new part, it
# looks every few tens of milliseconds, which is all a figure from it is off by.
wait_spoken_ms() {
  _pattern=$1 _offset=$2 _start=$3 _until=$(($(date +%s) + $4))
  while [ "$(date +%s)" -le "$_until" ]; do
    if tail -c "+$(($_offset + 1))" "$ORCA_DEBUG_LOG" | spoken_in | grep -q -- "$_pattern"; then
      echo $((($(date +%s%N) - _start) / 1000000))
      return 0
    fi
    sleep 0.02
  done
  return 1
}
