#!/usr/bin/env python3
"""Writes the property-list fixtures under tests/data/plist with Python's plistlib.

The files are committed; run this again only to change them. The tests build the
values they expect themselves, so a fixture and its expectation are independent.
"""
import datetime
import pathlib
import plistlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "plist"


def scalars():
    return {
        "ascii": "hello",
        "empty": "",
        "latin": "Pàge é",
        "cjk": "ホーム画面",
        "astral": "grin 😀 ok",
        "escapes": "a<b & c>d",
        "zero": 0,
        "one": 1,
        "u8max": 255,
        "u16": 256,
        "u16max": 65535,
        "u32": 65536,
        "u32max": 4294967295,
        "u33": 4294967296,
        "i64max": 9223372036854775807,
        "i64min": -9223372036854775808,
        "minusOne": -1,
        "realOne": 1.0,
        "half": 0.5,
        "negZero": -0.0,
        "tiny": 5e-324,
        "huge": 1.7976931348623157e308,
        "third": 1 / 3,
        "yes": True,
        "no": False,
        "date": datetime.datetime(2024, 5, 6, 7, 8, 9),
        "oldDate": datetime.datetime(1999, 12, 31, 23, 59, 59),
        "bytes": bytes(range(10)),
        "noBytes": b"",
        "emptyArray": [],
        "emptyDict": {},
        "nested": {"list": [1, 1.0, True, "1", [[]], {"deep": {"deeper": [False]}}]},
    }


def icon_state():
    """Shaped like a home screen: a dock and fifteen pages of icons and folders."""
    dock = [{"displayIdentifier": f"com.example.dock{i}"} for i in range(4)]
    pages = []
    for p in range(15):
        page = []
        for i in range(24):
            if i % 6 == 5:
                page.append({
                    "displayName": f"Folder {p}-{i}",
                    "listType": "folder",
                    "iconLists": [[{"displayIdentifier": f"com.example.f{p}.{i}.{k}"} for k in range(3)]],
                })
            else:
                page.append({"displayIdentifier": f"com.example.app{p}.{i}"})
        pages.append(page)
    return [dock] + pages


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    fixtures = {
        "scalars": scalars(),
        "iconstate": icon_state(),
    }
    for name, value in fixtures.items():
        (OUT / f"{name}.bplist").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=True))
        (OUT / f"{name}.xml").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=True))
    # A sub-second date is kept to the microsecond by plistlib's binary writer.
    (OUT / "fraction-date.bplist").write_bytes(
        plistlib.dumps(datetime.datetime(2020, 2, 29, 12, 0, 0, 250000), fmt=plistlib.FMT_BINARY))
    # Integers at or above 2^63 are written with 16 bytes.
    (OUT / "int128.bplist").write_bytes(plistlib.dumps([2**63 + 7], fmt=plistlib.FMT_BINARY))
    # UID objects, as keyed archives hold them.
    (OUT / "uid.bplist").write_bytes(plistlib.dumps({"ref": plistlib.UID(3)}, fmt=plistlib.FMT_BINARY))


if __name__ == "__main__":
    main()
