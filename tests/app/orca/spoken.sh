# What Orca has spoken, read from its debug log ($ORCA_DEBUG_LOG). An utterance counts only
# once Orca has handed it to speech-dispatcher ("SPEECH DISPATCHER: Speaking '<speak>…'"):
# Orca logs "SPEECH OUTPUT" also with speech off. Sourced by the Orca tests.

# Every utterance so far, one a line, as plain text (the word marks and escapes of the SSML
# Orca sends taken out, a line break inside one read as a space).
spoken() {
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
  ' "$ORCA_DEBUG_LOG" 2>/dev/null
}

# How many utterances there are so far: a mark to read on from.
spoken_count() {
  spoken | wc -l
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
