#!/usr/bin/env python3
"""Prints the benchmark figures of bench/run against the performance goals.

    summarize.py RESULTS_FOLDER

Reads process_pass.json, display_text.json, formats.json (Google Benchmark
JSON), install.txt and link.txt (SUMMARY lines of bench_install) from the
folder.
Times of the micro-benchmarks are CPU times: on a shared machine the wall
time also counts the time spent waiting for a core.
"""

import json
import os
import sys

MIB = 1048576


def load_benchmarks(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return []


def find(benchmarks, name, aggregate=None):
    for b in benchmarks:
        if b.get("run_name", b.get("name")) != name and b.get("name") != name:
            continue
        if aggregate is not None and b.get("aggregate_name") != aggregate:
            continue
        return b
    return None


def ns(b, key="cpu_time"):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b[key] * scale


def install_summary(path):
    figures = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("SUMMARY "):
                    for field in line.split()[1:]:
                        key, _, value = field.partition("=")
                        figures[key] = float(value)
    except OSError:
        pass
    return figures


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    rows = []  # (goal, figure, met)

    def goal(text, figure, met):
        rows.append((text, figure, "met" if met else ("NOT MET" if met is not None else "no figure")))

    passes = load_benchmarks(os.path.join(folder, "process_pass.json"))
    # One repetition (bench/run --quick) leaves no median: take the run itself.
    hub = find(passes, "hubProcessPass", "median") or find(passes, "hubProcessPass")
    memset = find(passes, "memsetOutputs", "median") or find(passes, "memsetOutputs")
    if hub and memset:
        ratio = ns(hub) / ns(memset)
        goal("processing pass <= 1.5 x memset (CPU time)",
             "%.1f ns vs %.1f ns = %.2f x (wall %.2f x)" % (ns(hub), ns(memset), ratio,
                                                           ns(hub, "real_time") / ns(memset, "real_time")),
             ratio <= 1.5)
        allocations = hub.get("allocs_per_pass")
        goal("no allocation in the pass", "%s allocations per pass (%d at open)" % (
            allocations, hub.get("allocs_at_open", 0)), allocations == 0)
    else:
        goal("processing pass <= 1.5 x memset", "-", None)

    texts = load_benchmarks(os.path.join(folder, "display_text.json"))
    busy = find(texts, "displayText/busy:1/iterations:2000000/real_time")
    idle = find(texts, "displayText/busy:0/iterations:2000000/real_time")
    if busy:
        goal("display text read p99 < 20 us while texts are rewritten",
             "p50 %.0f ns, p99 %.0f ns, p99.9 %.0f ns (idle p99 %.0f ns), writer %.0f stores/s" % (
                 busy["p50_ns"], busy["p99_ns"], busy["p999_ns"], idle["p99_ns"] if idle else float("nan"),
                 busy["writer_stores_per_s"]),
             busy["p99_ns"] < 20000)
    else:
        goal("display text read p99 < 20 us", "-", None)

    install = install_summary(os.path.join(folder, "install.txt"))
    for key, title in (("a", "(a) 512 MiB in 32 chunks"), ("b", "(b) 25 x 2 MiB in one piece")):
        def figure(name):
            return install.get("%s_%s" % (key, name), float("nan"))
        if "%s_ratio" % key not in install:
            goal("%s: hub <= 0.9 x tools" % title, "-", None)
            continue
        busy = figure("busy") == 1
        cpu_ratio = figure("cpu_ratio")
        times = "hub %.2f s, tools %.2f s = %.3f (command alone %.3f)" % (
            figure("hub_s"), figure("tools_s"), figure("ratio"), figure("ratio_command"))
        if busy:
            # Other work on the machine stretched the wall times: the CPU
            # ratio stands in for them.
            goal("%s: hub <= 0.9 x tools (CPU ratio: machine busy)" % title,
                 "CPU %.3f; wall %s; others used %.2f cores" % (cpu_ratio, times, figure("others_cores")),
                 cpu_ratio <= 0.9)
        else:
            goal("%s: hub <= 0.9 x tools (wall time)" % title, times, figure("ratio") <= 0.9)
        goal("%s: hub CPU per byte installed <= tools'" % title,
             "CPU hub %.2f s, tools %.2f s = %.3f" % (figure("hub_cpu_s"), figure("tools_cpu_s"), cpu_ratio),
             cpu_ratio <= 1.0)
        goal("%s: written per byte installed, hub <= tools" % title,
             "hub %.3f, tools %.3f" % (figure("hub_drive_per_byte"), figure("tools_drive_per_byte")),
             figure("hub_drive_per_byte") <= figure("tools_drive_per_byte"))
    if "a_peak_above_idle_kb" in install:
        goal("(a) peak memory < idle + 48 MiB",
             "+%.1f MiB (idle hub VmHWM %.1f MiB, during (a) %.1f MiB)" % (
                 install["a_peak_above_idle_kb"] / 1024, install["idle_hwm_kb"] / 1024,
                 install.get("a_hub_hwm_kb", 0) / 1024),
             install["a_peak_above_idle_kb"] < 48 * 1024)
    else:
        goal("(a) peak memory < idle + 48 MiB", "-", None)
    if "large_peak_above_idle_kb" in install:
        goal("2 GiB package: peak memory < idle + 48 MiB",
             "+%.1f MiB (%.1f s)" % (install["large_peak_above_idle_kb"] / 1024, install["large_s"]),
             install["large_peak_above_idle_kb"] < 48 * 1024)
    if "idle_core_percent" in install:
        goal("idle hub < 0.1 % of one core", "%.4f %%" % install["idle_core_percent"],
             install["idle_core_percent"] < 0.1)
    else:
        goal("idle hub < 0.1 % of one core", "-", None)

    # Over a link like a home network (bench_install --only link).
    link = install_summary(os.path.join(folder, "link.txt"))
    failure = ""
    try:
        with open(os.path.join(folder, "link.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("DFAILURE "):
                    failure = line[len("DFAILURE "):].strip()
    except OSError:
        pass
    if "c_ratio" in link:
        note = "; machine busy, CPU ratio %.3f" % link["c_cpu_ratio"] if link.get("c_busy") == 1 else ""
        goal("(c) 128 MiB in 8 chunks, 100 Mbit/s, 40 ms: hub <= 1.0 x curl + b2sum + tar",
             "hub %.2f s, tools %.2f s = %.3f (command alone %.3f)%s" % (
                 link["c_hub_s"], link["c_tools_s"], link["c_ratio"], link["c_ratio_command"], note),
             link["c_ratio"] <= 1.0)
    else:
        goal("(c) 128 MiB in 8 chunks, 100 Mbit/s, 40 ms: hub <= 1.0 x tools", "-", None)
    if "d_over_c" in link:
        goal("(d) the same cut once half way: <= 1.1 x uncut",
             "hub %.2f s = %.3f x the uncut" % (link["d_hub_s"], link["d_over_c"]), link["d_over_c"] <= 1.1)
    elif link.get("d_failed") == 1:
        goal("(d) the same cut once half way: <= 1.1 x uncut", "the install failed: \"%s\"" % failure, False)
    else:
        goal("(d) the same cut once half way: <= 1.1 x uncut", "-", None)
    if "e_p95_ms" in link:
        goal("(e) press to command start < 5 ms (p95)",
             "median %.2f ms, p95 %.2f ms, max %.2f ms" % (link["e_median_ms"], link["e_p95_ms"], link["e_max_ms"]),
             link["e_p95_ms"] < 5.0)
    else:
        goal("(e) press to command start < 5 ms", "-", None)

    formats = load_benchmarks(os.path.join(folder, "formats.json"))
    extra = []
    ours = find(formats, "blake2b512/oneCall/real_time")
    b2sum = find(formats, "b2sumProgram/iterations:5/manual_time")
    if ours and b2sum:
        extra.append("BLAKE2b-512 of 256 MiB: crypto module %.0f MiB/s wall, %.0f MiB/s of CPU; "
                     "b2sum %.0f MiB/s wall, %.0f MiB/s of CPU" % (
                         ours["bytes_per_second"] / MIB,
                         ours["bytes_per_second"] / MIB * ours["real_time"] / ours["cpu_time"],
                         b2sum["bytes_per_second"] / MIB, b2sum.get("b2sum_cpu_MiB_per_s", float("nan"))))
    parse = find(formats, "parsePackage/5000")
    if parse:
        extra.append("parsePackage of 5000 entries: %.0f us CPU" % (ns(parse) / 1e3))
    manifest = find(formats, "manifest/0")
    if manifest:
        extra.append("verifyManifest + parseManifest of 1 MiB: %.2f ms CPU" % (ns(manifest) / 1e6))

    width = max(len(r[0]) for r in rows)
    print("==== Goals ====")
    for text, figure, state in rows:
        print("%-*s  %-8s %s" % (width, text, state, figure))
    if extra:
        print("==== Other figures ====")
        for line in extra:
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
