#!/usr/bin/env python3
"""Runs whole processes side by side on the same input, alternating between
them, and prints for each its median wall time, CPU time and peak resident
memory (GNU time), with the ratio of the first to each of the others.

compare_processes.py RUNS NAME=COMMAND [NAME=COMMAND]...
(COMMAND is run by /bin/sh with its output sent to /dev/null.)"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(command):
    # GNU time measures the process: a child forked from this interpreter
    # would start with the interpreter's memory counted as its own.
    with tempfile.NamedTemporaryFile("r") as figures:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", figures.name, "/bin/sh", "-c", "exec " + command],
                              stdout=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"`{command}` failed with status {done.returncode}")
        user, system, peak_kb = figures.read().split()[-3:]
    return wall * 1000, (float(user) + float(system)) * 1000, int(peak_kb)


def main():
    runs = int(sys.argv[1])
    named = [arg.split("=", 1) for arg in sys.argv[2:]]
    results = {name: [] for name, _ in named}
    for _ in range(runs):
        for name, command in named:
            results[name].append(run_once(command))
    first = named[0][0]
    base = statistics.median(r[0] for r in results[first])
    for name, _ in named:
        wall = statistics.median(r[0] for r in results[name])
        cpu = statistics.median(r[1] for r in results[name])
        peak = max(r[2] for r in results[name])
        ratio = "" if name == first else f"  {first}/{name} {base / wall:.2f}"
        print(f"  {name:<22} wall {wall:9.1f} ms  cpu {cpu:9.1f} ms  peak {peak / 1024:8.1f} MiB{ratio}")


main()
