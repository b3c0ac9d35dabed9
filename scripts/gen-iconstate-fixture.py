#!/usr/bin/env python3
"""Writes the large icon-state fixture used by the codec tests and the benchmark.

Output (next to each other under tests/data/iconstate/):
  large.bplist   a binary property list written by Python's plistlib, shaped like a
                 full device: dock with a folder, 15 home pages, folders with several
                 interior pages, single widgets, Smart Stacks, unknown entries, extra
                 keys, dates with fractional seconds, non-ASCII names.
  large.json     what the file holds, told independently of our reader: per list, each
                 entry's kind and identifier, folder interior sizes, and every app's
                 iconModDate as seconds since 2001 (exact, as a JSON number).

Deterministic: a fixed seed, no clock. Writes into the repository holding this script:
  python3 scripts/gen-iconstate-fixture.py
"""

import datetime
import json
import os
import plistlib
import random

REFERENCE = datetime.datetime(2001, 1, 1)
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "iconstate")

rng = random.Random(20261213)
counter = 0

NAMES = ["Mail", "Calendar", "Photos", "Camera", "Maps", "Clock", "Weather", "Notes", "Reminders",
         "Stocks", "Books", "Podcasts", "TV", "Health", "Wallet", "Settings", "Café Olé", "Zürich Transit",
         "日本語アプリ", "Ελληνικά", "Fitness", "Home", "Files", "Shortcuts", "Translate"]


def when():
    # Microsecond precision is what plistlib keeps; the fraction is never zero.
    seconds = rng.randint(600_000_000, 760_000_000)
    micros = rng.randint(1, 999_999)
    return REFERENCE + datetime.timedelta(seconds=seconds, microseconds=micros)


def seconds_since_reference(moment):
    # The same arithmetic plistlib uses when it writes a date.
    return (moment - REFERENCE).total_seconds()


def app():
    global counter
    counter += 1
    name = rng.choice(NAMES)
    identifier = "com.example.app%04d" % counter
    entry = {"displayIdentifier": identifier}
    manifest = {"kind": "app", "id": identifier}
    entry["bundleIdentifier"] = identifier
    roll = rng.random()
    if roll < 0.05:
        entry["displayName"] = counter  # wrong kind: stays in extra
    else:
        entry["displayName"] = "%s %d" % (name, counter)
    entry["bundleVersion"] = "%d.%d.%d" % (rng.randint(1, 20), rng.randint(0, 9), rng.randint(0, 99))
    if rng.random() < 0.9:
        moment = when()
        entry["iconModDate"] = moment
        manifest["iconModDate"] = seconds_since_reference(moment)
    if rng.random() < 0.3:
        entry["isHidden"] = False
    if rng.random() < 0.2:
        entry["badgeValue"] = rng.randint(1, 99)
    if rng.random() < 0.1:
        entry["iconScale"] = 1.0  # integral real: must stay a real
    if rng.random() < 0.05:
        entry["listType"] = "application"
    if rng.random() < 0.05:
        entry["iconTint"] = bytes(rng.randrange(256) for _ in range(8))
    return entry, manifest


def folder(interior_pages):
    global counter
    counter += 1
    lists, sizes, members = [], [], []
    for _ in range(interior_pages):
        size = rng.choice([0, 3, 9, 9, 5]) if interior_pages > 1 else rng.randint(2, 9)
        page = []
        for _ in range(size):
            entry, manifest = app()
            page.append(entry)
            members.append(manifest)
        lists.append(page)
        sizes.append(size)
    name = "Folder %d %s" % (counter, rng.choice(["Utilities", "Spiele", "Productivité"]))
    entry = {"listType": "folder", "displayName": name, "iconLists": lists,
             "displayIdentifier": "folder-%d" % counter}
    if rng.random() < 0.5:
        entry["allowsInternalDrops"] = True
    return entry, {"kind": "folder", "name": name, "interiorSizes": sizes, "members": members}


SIZES = ["small", "medium", "large", "extraLarge"]


def widget():
    global counter
    counter += 1
    identifier = "widget-%d" % counter
    entry = {"elementType": "widget", "displayIdentifier": identifier, "gridSize": rng.choice(SIZES[:3]),
             "iconType": "custom", "widgetIdentifier": "com.example.widget%d.kind" % counter,
             "containerBundleIdentifier": "com.example.app%04d" % max(1, counter - 3)}
    if rng.random() < 0.5:
        entry["widgetUUID"] = "%08X-0000-4000-8000-%012X" % (counter, counter * 7919)
    return entry, {"kind": "widget", "id": identifier}


def stack():
    global counter
    counter += 1
    identifier = "stack-%d" % counter
    elements = []
    for i in range(rng.randint(2, 5)):
        elements.append({"widgetIdentifier": "com.example.stack%d.w%d" % (counter, i),
                         "containerBundleIdentifier": "com.example.app%04d" % (i + 1),
                         "personality": {"score": rng.random(), "pinned": rng.random() < 0.2}})
    entry = {"displayIdentifier": identifier, "gridSize": rng.choice(SIZES), "elements": elements,
             "allowsSmartRotate": rng.random() < 0.5, "iconModDate": when()}
    return entry, {"kind": "widget", "id": identifier}


def unknown():
    choice = rng.randint(0, 3)
    if choice == 0:
        return rng.randint(-5, 5), {"kind": "unknown"}
    if choice == 1:
        return "placeholder-%d" % rng.randint(0, 999), {"kind": "unknown"}
    if choice == 2:
        return {"iconType": "spacer", "size": [rng.random(), 2.0]}, {"kind": "unknown"}
    return {"displayIdentifier": 404, "note": "numeric identifier"}, {"kind": "unknown"}


def page(slots):
    entries, manifest = [], []
    for _ in range(slots):
        roll = rng.random()
        if roll < 0.70:
            entry, info = app()
        elif roll < 0.82:
            entry, info = folder(rng.choice([1, 1, 2, 3, 4]))
        elif roll < 0.90:
            entry, info = widget()
        elif roll < 0.95:
            entry, info = stack()
        else:
            entry, info = unknown()
        entries.append(entry)
        manifest.append(info)
    return entries, manifest


def main():
    dock_entries, dock_manifest = [], []
    for _ in range(3):
        entry, info = app()
        dock_entries.append(entry)
        dock_manifest.append(info)
    entry, info = folder(2)
    dock_entries.append(entry)
    dock_manifest.append(info)

    state, manifest = [dock_entries], [dock_manifest]
    for number in range(1, 16):
        slots = 0 if number == 14 else rng.randint(16, 24)
        entries, info = page(slots)
        state.append(entries)
        manifest.append(info)

    os.makedirs(OUT_DIR, exist_ok=True)
    with open(os.path.join(OUT_DIR, "large.bplist"), "wb") as handle:
        plistlib.dump(state, handle, fmt=plistlib.FMT_BINARY, sort_keys=False)
    with open(os.path.join(OUT_DIR, "large.json"), "w", encoding="utf-8") as handle:
        json.dump({"lists": manifest}, handle, ensure_ascii=False, indent=1)
        handle.write("\n")


if __name__ == "__main__":
    main()
