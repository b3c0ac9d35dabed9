# Orca reads this at start: its debug log is written line by line, so a test reading it sees
# each utterance as it is spoken.
from orca import debug

if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
