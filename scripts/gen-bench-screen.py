#!/usr/bin/env python3
"""Writes a generated phone for the agent-server benchmarks, at a chosen scale.

  python3 scripts/gen-bench-screen.py SCALE OUT-DIR

At scale 1 the home screen holds 140 apps (about 12 KB as a binary property list):
a dock of 4 and 6 pages carrying 100 loose apps and 6 folders of 6 apps. Scale N
has N times the pages, folders and page apps (the dock stays at 4). Folder names
come from a short list, so same-name folders are common, as on real phones.

OUT-DIR receives:
  home.bplist     the icon state (binary, written by plistlib)
  scenario.json   a simulated-device scenario serving it over USB, every app installed
  icons/          every app's icon as the device sends it: 120x120 RGBA PNG of 3-4 KB,
                  rows filtered with Paeth as detailed artwork is; the pictures come from
                  a few generated artworks, each app's bytes made its own by a text chunk
  spec.json       a valid full-mode layout spec: the first two entries of every page
                  swapped, one app of every folder moved out onto its page, and one
                  folder in six renamed
  requests.jsonl  initialize, then one tools/call each of get_layout, validate_layout,
                  preview_layout and apply_layout (see scripts/measure-instructions)

Deterministic: one fixed seed per scale, no clock.
"""

import datetime
import json
import os
import plistlib
import random
import struct
import sys
import zlib

UDID = "00008120-0000BE0C0000BE0C"
REFERENCE = datetime.datetime(2001, 1, 1)
FOLDER_NAMES = ["Games", "Work", "Social", "Utilities", "Travel", "Photo & Video"]
WORDS = ["Mail", "Notes", "Maps", "Clock", "Weather", "Books", "Files", "Café", "Zürich", "Notizen", "Radio"]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def artwork_idat(seed, side=120):
    """A diagonal gradient under two soft discs, every row Paeth-filtered, deflated."""
    rng = random.Random(seed)
    c0 = [rng.randrange(40, 220) for _ in range(3)]
    c1 = [rng.randrange(40, 220) for _ in range(3)]
    discs = [(rng.uniform(25, 95), rng.uniform(25, 95), rng.uniform(10, 25), [rng.randrange(256) for _ in range(3)])
             for _ in range(2)]
    prev = bytes(side * 4)
    out = bytearray()
    for y in range(side):
        raw = bytearray()
        for x in range(side):
            t = (x + y) / (2 * side)
            px = [int(c0[i] * (1 - t) + c1[i] * t) for i in range(3)]
            for cx, cy, r, colour in discs:
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if d < r:
                    k = 1 - d / r
                    px = [int(px[i] * (1 - k) + colour[i] * k) for i in range(3)]
            raw += bytes(px) + b"\xff"
        out.append(4)
        for i in range(len(raw)):
            left = raw[i - 4] if i >= 4 else 0
            corner = prev[i - 4] if i >= 4 else 0
            out.append((raw[i] - paeth(left, prev[i], corner)) & 0xFF)
        prev = bytes(raw)
    return zlib.compress(bytes(out), 9)


def artworks(count=16, side=120):
    found = []
    seed = 0
    while len(found) < count:
        idat = artwork_idat(seed, side)
        seed += 1
        if 3000 <= len(idat) <= 3950:
            found.append(idat)
    return found


def icon_png(idat, identifier, side=120):
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"tEXt", b"Comment\x00" + identifier.encode()) + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen-bench-screen.py SCALE OUT-DIR")
    scale = int(sys.argv[1])
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1300 + scale)

    counter = 0
    installed = []

    def app():
        nonlocal counter
        counter += 1
        identifier = "com.bench.app%05d" % counter
        name = "%s %d" % (rng.choice(WORDS), counter)
        installed.append({"bundleIdentifier": identifier, "displayName": name})
        moment = REFERENCE + datetime.timedelta(seconds=rng.randint(600_000_000, 760_000_000))
        entry = {"displayIdentifier": identifier, "bundleIdentifier": identifier, "displayName": name,
                 "bundleVersion": "%d.%d" % (rng.randint(1, 20), rng.randint(0, 9)), "iconModDate": moment}
        return entry

    dock = [app() for _ in range(4)]
    page_count = 6 * scale
    # 100 loose apps and 6 folders per 6 pages, spread without passing 24 slots a page.
    loose_per_page = [0] * page_count
    for _ in range(100 * scale):
        while True:
            p = rng.randrange(page_count)
            if loose_per_page[p] < 22:
                loose_per_page[p] += 1
                break
    pages = []
    for p in range(page_count):
        entries = [app() for _ in range(loose_per_page[p])]
        pages.append(entries)
    for f in range(6 * scale):
        page = pages[f % page_count]
        inside = [app() for _ in range(6)]
        folder = {"listType": "folder", "displayName": rng.choice(FOLDER_NAMES), "iconLists": [inside]}
        page.insert(rng.randrange(len(page) + 1), folder)

    state = [dock] + pages
    with open(os.path.join(out, "home.bplist"), "wb") as f:
        plistlib.dump(state, f, fmt=plistlib.FMT_BINARY, sort_keys=False)

    os.makedirs(os.path.join(out, "icons"), exist_ok=True)
    pictures = artworks()
    icons = {}
    for n, a in enumerate(installed):
        identifier = a["bundleIdentifier"]
        icons[identifier] = "icons/%s.png" % identifier
        with open(os.path.join(out, icons[identifier]), "wb") as f:
            f.write(icon_png(pictures[n % len(pictures)], identifier))

    scenario = {"devices": [{"udid": UDID, "installedApps": installed, "iconState": "home.bplist",
                             "iconPNGs": icons,
                             "replyFormat": "binary",
                             "metrics": {"homeScreenIconColumns": 4, "homeScreenIconRows": 6,
                                         "homeScreenIconDockMaxCount": 4,
                                         "homeScreenIconMaxPages": page_count + 5,
                                         "homeScreenIconFolderColumns": 3, "homeScreenIconFolderRows": 3,
                                         "homeScreenIconFolderMaxPages": 15}}]}
    with open(os.path.join(out, "scenario.json"), "w") as f:
        json.dump(scenario, f)

    spec_pages = []
    renamed = 0
    for page in pages:
        items = []
        moved_out = []
        for entry in page:
            if entry.get("listType") == "folder":
                apps = [a["displayIdentifier"] for a in entry["iconLists"][0]]
                moved_out.append(apps[0])
                name = entry["displayName"]
                if renamed % 6 == 0:
                    name = name + " 2"
                renamed += 1
                items.append({"folder": name, "items": apps[1:]})
            else:
                items.append(entry["displayIdentifier"])
        if len(items) >= 2:
            items[0], items[1] = items[1], items[0]
        spec_pages.append({"items": items + moved_out})
    spec = {"version": 1, "pages": spec_pages, "otherPages": "replace"}
    with open(os.path.join(out, "spec.json"), "w") as f:
        json.dump(spec, f, ensure_ascii=False)

    requests = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-06-18"}},
        {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "get_layout", "arguments": {}}},
        {"jsonrpc": "2.0", "id": 3, "method": "tools/call",
         "params": {"name": "validate_layout", "arguments": {"layout": spec}}},
        {"jsonrpc": "2.0", "id": 4, "method": "tools/call",
         "params": {"name": "preview_layout", "arguments": {"layout": spec}}},
        {"jsonrpc": "2.0", "id": 5, "method": "tools/call",
         "params": {"name": "apply_layout", "arguments": {"layout": spec}}},
    ]
    with open(os.path.join(out, "requests.jsonl"), "w") as f:
        for r in requests:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
