#!/usr/bin/env python3
"""Prints a property-list file as plistlib reads it, one typed line per node.

Used by the codec tests to check that files we write read back the same in an
independent reader. Reals and dates print their exact double bits.
"""
import datetime
import plistlib
import struct
import sys

REFERENCE = datetime.datetime(2001, 1, 1)


def bits(value):
    return "%016x" % struct.unpack(">Q", struct.pack(">d", value))[0]


def canon(value, out):
    if isinstance(value, bool):
        out.append("bool:%d" % value)
    elif isinstance(value, int):
        out.append("int:%d" % value)
    elif isinstance(value, float):
        out.append("real:" + bits(value))
    elif isinstance(value, str):
        out.append("string:" + value.encode("utf-8").hex())
    elif isinstance(value, bytes):
        out.append("data:" + value.hex())
    elif isinstance(value, datetime.datetime):
        out.append("date:" + bits((value - REFERENCE).total_seconds()))
    elif isinstance(value, list):
        out.append("array:%d" % len(value))
        for item in value:
            canon(item, out)
    elif isinstance(value, dict):
        out.append("dict:%d" % len(value))
        for key in sorted(value, key=lambda k: k.encode("utf-8")):
            out.append("key:" + key.encode("utf-8").hex())
            canon(value[key], out)
    else:
        raise SystemExit("unexpected type " + type(value).__name__)


def main():
    with open(sys.argv[1], "rb") as f:
        value = plistlib.load(f)
    out = []
    canon(value, out)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
