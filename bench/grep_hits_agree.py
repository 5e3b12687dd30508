#!/usr/bin/env python3
"""Compares the hits of grep_tool (nolva's grep) with rg's on one tree: the
same files and lines, where the files view's grep rules allow it. Prints one
line per kind of difference the rules explain, and every difference they do
not explain; exits 1 when there is one.

grep_hits_agree.py ROOT NOLVA_OUTPUT RG_OUTPUT
(both outputs as `rg --null --line-number` prints them: path, a 0 byte,
line number and text; rg's paths start with ROOT/.)"""
import collections
import os
import sys

PER_FILE = 20
IN_ALL = 1500
READ_LIMIT = 524288


def read_hits(path, prefix):
    lines = collections.OrderedDict()
    with open(path, "rb") as f:
        for record in f.read().split(b"\n"):
            name, nul, rest = record.partition(b"\0")
            if not nul:
                continue
            name = name.decode("utf-8", "surrogateescape")
            if prefix and name.startswith(prefix):
                name = name[len(prefix):]
            line = int(rest.split(b":", 1)[0])
            lines.setdefault(name, [])
            if line not in lines[name]:
                lines[name].append(line)
    return lines


def counts(path):
    hits = collections.Counter()
    with open(path, "rb") as f:
        for record in f.read().split(b"\n"):
            name, nul, _ = record.partition(b"\0")
            if nul:
                hits[name.decode("utf-8", "surrogateescape")] += 1
    return hits


def kept_lines(data):
    """Lines of the prefix the grep reads: 512 KiB cut at a line feed."""
    if len(data) > READ_LIMIT:
        data = data[:READ_LIMIT]
        cut = data.rfind(b"\n")
        if cut >= 0:
            data = data[:cut + 1]
    return data.count(b"\n") + 1


def main():
    root, nolva_out, rg_out = sys.argv[1:4]
    prefix = root.rstrip("/") + "/"
    nolva = read_hits(nolva_out, "")
    hit_counts = counts(nolva_out)
    rg = read_hits(rg_out, prefix)
    explained = collections.Counter()
    unexplained = []
    total = sum(hit_counts.values())
    for name in sorted(set(nolva) | set(rg)):
        ours, theirs = nolva.get(name, []), sorted(rg.get(name, []))
        if sorted(ours) == theirs:
            continue
        if hit_counts[name] == PER_FILE and theirs[:len(ours)] == sorted(ours):
            explained[f"per-file limit of {PER_FILE} hits (rg lists the file's other lines)"] += 1
            continue
        try:
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
        except OSError:
            data = None
        if data is not None and b"\0" in data:
            explained["a 0 byte (rg stops at one anywhere, the grep reads a file with none in its first 8 KiB)"] += 1
        elif data is not None and len(data) > READ_LIMIT and [l for l in theirs if l < kept_lines(data)] == sorted(ours):
            explained["past the first 512 KiB, which is all the grep reads"] += 1
        elif data is not None and b"\r" in data.replace(b"\r\n", b""):
            explained["a lone carriage return, a line break to the grep"] += 1
        elif total >= IN_ALL:
            explained[f"after the overall limit of {IN_ALL} hits"] += 1
        else:
            unexplained.append(f"{name}: grep lines {ours[:8]}, rg lines {theirs[:8]}")
    lines = sum(len(v) for v in nolva.values())
    print(f"  hits: grep {total} hits on {lines} lines in {len(nolva)} files; rg {sum(len(v) for v in rg.values())} "
          f"lines in {len(rg)} files")
    for reason, n in sorted(explained.items()):
        print(f"  differ by the grep's rules: {n} file(s): {reason}")
    for u in unexplained:
        print(f"  DIFFER: {u}")
    if not explained and not unexplained:
        print("  same files and lines")
    return 1 if unexplained else 0


sys.exit(main())
