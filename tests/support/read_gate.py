#!/usr/bin/env python3
"""Holds another process's reads of one file for a test, as a drive that
stalls would: every read(2) of the file waits (a fanotify permission event,
which needs root) until the test lets it go.

    read_gate.py FILE

Talks over stdin and stdout (one socket): prints "ready" once the file is
watched, or "error" and why; then "read" for each read of the file, which
goes on when the test answers with a line. Ends at the end of its input or
on SIGTERM; the kernel then lets every read that waits, and every later
one, go on (a closed group's events are allowed). Runs on the host's Python,
also for the ARM test programs: their emulator has no fanotify.
"""
import ctypes
import os
import struct
import sys

FAN_CLOEXEC = 0x1
FAN_CLASS_CONTENT = 0x4
FAN_MARK_ADD = 0x1
FAN_ACCESS_PERM = 0x20000
FAN_ALLOW = 0x1
AT_FDCWD = -100
EVENT = struct.Struct("=IBBHQii")  # struct fanotify_event_metadata
RESPONSE = struct.Struct("=iI")  # struct fanotify_response


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_init.argtypes = [ctypes.c_uint, ctypes.c_uint]
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
    group = libc.fanotify_init(FAN_CLOEXEC | FAN_CLASS_CONTENT, os.O_RDONLY)
    if group < 0 or libc.fanotify_mark(group, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD,
                                       os.fsencode(sys.argv[1])) != 0:
        print("error fanotify: " + os.strerror(ctypes.get_errno()), flush=True)
        return 1
    print("ready", flush=True)
    while True:
        events = os.read(group, 4096)
        offset = 0
        while offset < len(events):
            length, _, _, _, _, fd, _ = EVENT.unpack_from(events, offset)
            offset += length
            print("read", flush=True)
            if not sys.stdin.readline():
                return 0
            os.write(group, RESPONSE.pack(fd, FAN_ALLOW))
            os.close(fd)


if __name__ == "__main__":
    sys.exit(main())
