#!/usr/bin/env python3
"""Runs whole processes side by side on the same input, alternating between
them, and prints for each its median wall time, CPU time and peak resident
memory (GNU time), with the ratio of the first to each of the others.

compare_processes.py [--direct] [--summary TITLE] RUNS NAME=COMMAND [NAME=COMMAND]...
COMMAND is run by /bin/sh with its output sent to /dev/null. --direct runs it
split into words, without the shell and GNU time, whose own start-up (tens
of milliseconds on a busy host) would otherwise be counted in every run of a
short command; no peak is measured then. --summary adds one line, TITLE and
the ratios of wall and CPU time of the first to each of the others, for
quoting."""
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command, direct):
    # GNU time measures the shell's run: a child forked from this interpreter
    # would start with the interpreter's memory counted as its own. Run
    # directly, CPU comes from the kernel's figures in microseconds, where
    # GNU time rounds it to 10 ms.
    with tempfile.NamedTemporaryFile("r") as figures:
        argv = shlex.split(command) if direct else \
            ["/usr/bin/time", "-f", "%U %S %M", "-o", figures.name, "/bin/sh", "-c", "exec " + command]
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            sys.exit(f"`{command}` failed with status {process.returncode}")
        if direct:
            return wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000, None
        user, system, peak_kb = figures.read().split()[-3:]
    return wall * 1000, (float(user) + float(system)) * 1000, int(peak_kb)


def main():
    args = sys.argv[1:]
    direct = args[:1] == ["--direct"]
    if direct:
        args = args[1:]
    summary = None
    if args[:1] == ["--summary"]:
        summary, args = args[1], args[2:]
    runs = int(args[0])
    named = [arg.split("=", 1) for arg in args[1:]]
    results = {name: [] for name, _ in named}
    for _ in range(runs):
        for name, command in named:
            results[name].append(run_once(command, direct))
    first = named[0][0]
    base = statistics.median(r[0] for r in results[first])
    base_cpu = statistics.median(r[1] for r in results[first])
    ratios = []
    for name, _ in named:
        wall = statistics.median(r[0] for r in results[name])
        cpu = statistics.median(r[1] for r in results[name])
        peak = "" if direct else f"  peak {max(r[2] for r in results[name]) / 1024:8.1f} MiB"
        ratio = "" if name == first else f"  {first}/{name} {base / wall:.2f}"
        print(f"  {name:<22} wall {wall:9.1f} ms  cpu {cpu:9.1f} ms{peak}{ratio}")
        if name != first:
            cpu_ratio = f"{base_cpu / cpu:.2f}" if cpu > 0 else "n/a"
            ratios.append(f"{first}/{name} wall {base / wall:.2f} cpu {cpu_ratio}")
    if summary:
        print(f"{summary}: " + ", ".join(ratios))


main()
