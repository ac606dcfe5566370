#!/usr/bin/env python3
"""Generates the demo's plug-in folders and two catalogue descriptions.

Every plug-in gets a plugin.json, a small shared library of this PC's
processor (the demo catalogue serves x86_64 libraries in place of the ARM
ones, and says so with --allow-processor) and, for the instruments, factory
presets. The first
plug-in also carries a 20 MiB sample file, so its package is served in
chunks. catalogue-1.txt offers the hub the drive starts with, catalogue-2.txt
newer versions of two plug-ins and the next hub; both name the demo's licence.
"""
import argparse
import os
import random
import re
import shutil
import struct


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())


def noise(seed, size):
    return random.Random(seed).randbytes(size)


def shared_library(body):
    """A 64-bit x86 ELF shared object whose code and dynamic segments lie in
    the file (the body of seeded bytes standing in for its code): what the
    release gate asks of a library. It is installed, never loaded."""
    header_size, segment_size = 64, 56
    dynamic_offset = header_size + 2 * segment_size
    dynamic = struct.pack("<qQ", 0, 0)  # DT_NULL: a dynamic section with nothing needed
    size = dynamic_offset + len(dynamic) + len(body)
    header = b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8)
    header += struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, header_size, 0, 0, header_size, segment_size, 2, 64, 0, 0)
    load = struct.pack("<IIQQQQQQ", 1, 5, 0, 0, 0, size, size, 4096)  # PT_LOAD, read and execute
    dyn = struct.pack("<IIQQQQQQ", 2, 6, dynamic_offset, dynamic_offset, dynamic_offset, len(dynamic), len(dynamic), 8)
    return header + load + dyn + dynamic + body


def make_plugin(folder, name, version, index, big):
    write(os.path.join(folder, "plugin.json"), '{"name": "%s", "version": "%s"}\n' % (name, version))
    write(os.path.join(folder, name.replace(" ", "") + ".so"),
          shared_library(noise("%s-%s" % (name, version), 48 * 1024 + index * 4096)))
    write(os.path.join(folder, "README.txt"), "%s %s by Studio Vesk\n" % (name, version))
    if index < 12:
        for preset in ("Init", "Warm Start", "Glass Steps"):
            write(os.path.join(folder, "Presets", "Factory", preset + ".vkp"), "%s preset %s\n" % (name, preset))
    if big:
        write(os.path.join(folder, "Samples", "grains.bin"), noise(name + "-samples", 20 * 1024 * 1024))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--known", required=True, help="KnownPluginRows.inc of the build")
    parser.add_argument("--hub-library", required=True, help="the hub the drive starts with")
    parser.add_argument("--next-hub-library", required=True,
                        help="a hub built as a later version, which catalogue-2.txt offers")
    parser.add_argument("--out", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--note-key", required=True,
                        help="the key the catalogue is signed with, which the newer hub's note must name")
    args = parser.parse_args()

    rows = re.findall(r'\{"(.{4})", "([^"]*)"\}', open(args.known).read())
    if len(rows) != 25:
        raise SystemExit("expected 25 known plug-ins in %s, found %d" % (args.known, len(rows)))
    if not re.fullmatch(r"[0-9a-fA-F]{64}", args.note_key):
        raise SystemExit("--note-key takes 64 hex digits")
    shutil.rmtree(args.out, ignore_errors=True)

    def hub_release(library_path):
        # A hub release as built: its version is the one its build note names.
        library = open(library_path, "rb").read()
        built = re.search(rb"\nversion=([0-9.]+)\n", library)
        if built is None:
            raise SystemExit("no build note with a version in %s" % library_path)
        version = built.group(1).decode()
        folder = os.path.join(args.out, "hub-" + version)
        write(os.path.join(folder, "plugin.json"), '{"name": "Vesk Hub", "version": "%s"}\n' % version)
        # A testing hub trusts the key the demo gives it from the environment,
        # not the one in its note; the newer hub must name the catalogue's key.
        if not re.search(rb"\nkey=" + args.note_key.lower().encode() + rb"\n", library):
            library = re.sub(rb"\nkey=[0-9a-f]{64}\n", b"\nkey=" + args.note_key.lower().encode() + b"\n", library, count=1)
        with open(os.path.join(folder, "vesk_hub.so"), "wb") as out:
            out.write(library)
        return version, folder

    # The licence the hub asks the musician to read at <site>/licence.
    licence = os.path.join(args.out, "licence.txt")
    write(licence, "Studio Vesk demo licence\n\nThe demo plug-ins are for trying the hub on this PC only.\n"
                   "They make no sound and may be copied freely.\n")

    updated = {1: "1.1.0", 2: "1.1.0"}
    for catalogue, library_path in ((1, args.hub_library), (2, args.next_hub_library)):
        hub_version, hub_folder = hub_release(library_path)
        lines = ["# Demo catalogue %d" % catalogue, "site " + args.origin, "licence " + licence,
                 'hub %s "Studio Vesk - VST - Vesk Hub" %s' % (hub_version, hub_folder)]
        for index, (plugin_id, name) in enumerate(rows):
            version = updated.get(index, "1.0.0") if catalogue == 2 else "1.0.0"
            folder = os.path.join(args.out, "%s-%s" % (plugin_id, version))
            if not os.path.isdir(folder):
                make_plugin(folder, name, version, index, big=index == 0)
            kind = "instrument" if index < 12 else "effect"
            lines.append('plugin %s %s "Studio Vesk - VST - %s" %s kind=%s' % (plugin_id, version, name, folder, kind))
        write(os.path.join(args.out, "catalogue-%d.txt" % catalogue), "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
