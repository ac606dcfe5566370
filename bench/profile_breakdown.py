#!/usr/bin/env python3
"""Sorts perf samples (perf script -F pid,tid,comm,ip,sym,dso, with call
chains) of an install benchmark into kinds of work, for the hub's process
(the one whose threads are named vesk-hub*) and for each standard tool.

The kernel's share is sorted by the system call on the sample's chain, so
the copy of a write into the page cache counts as a file write, not as the
copy routine it happens to sit in."""

import collections
import sys

TOOLS = ("curl", "b2sum", "tar")


def kind(stack):
    leaf = stack[0] if stack else ""
    chain = " ".join(stack)
    if "blake2b" in leaf:
        return "BLAKE2b"
    if "libcrypto" in leaf or "libssl" in leaf:
        return "TLS (OpenSSL)"
    if "libcurl" in leaf:
        return "libcurl"
    if "kernel" not in leaf:
        return "copies (user)" if ("memmove" in leaf or "memcpy" in leaf) else "other user"
    for words, name in ((("syncfs", "fsync"), "kernel: drive sync"),
                        (("recvfrom", "tcp_recvmsg", "sock_recvmsg"), "kernel: network receive"),
                        (("ksys_write", "vfs_write"), "kernel: file writes"),
                        (("ksys_read", "vfs_read"), "kernel: file reads"),
                        (("page_fault",), "kernel: page faults"),
                        (("poll",), "kernel: poll"),
                        (("unlink", "evict", "truncate"), "kernel: file removal")):
        if any(word in chain for word in words):
            return name
    return "kernel: other"


def samples(lines):
    current = None
    for line in lines:
        if not line.strip():
            if current:
                yield current
            current = None
        elif not line[0].isspace():
            fields = line.split()
            pid = fields[1].split("/")[0]
            current = {"comm": fields[0], "pid": pid, "stack": []}
        elif current is not None:
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                current["stack"].append(parts[1])
    if current:
        yield current


def main():
    all_samples = list(samples(sys.stdin))
    hub_pids = {s["pid"] for s in all_samples if s["comm"].startswith("vesk-hub")}
    hub = collections.Counter()
    tools = collections.defaultdict(collections.Counter)
    for s in all_samples:
        if s["pid"] in hub_pids:
            hub[kind(s["stack"])] += 1
        elif s["comm"] in TOOLS:
            tools[s["comm"]][kind(s["stack"])] += 1
    total = sum(hub.values()) or 1
    tool_total = sum(sum(c.values()) for c in tools.values())
    print("hub: %d samples; tools: %d samples (%s)" % (
        total, tool_total, ", ".join("%s %d" % (t, sum(tools[t].values())) for t in TOOLS)))
    print("%-26s %8s %6s   %s" % ("kind of work", "hub", "share", "tools"))
    for name, count in hub.most_common():
        others = ", ".join("%s %d" % (t, tools[t][name]) for t in TOOLS if tools[t][name])
        print("%-26s %8d %5.1f%%   %s" % (name, count, 100.0 * count / total, others))
    return 0


if __name__ == "__main__":
    sys.exit(main())
