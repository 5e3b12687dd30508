#!/usr/bin/env python3
"""Long lines in grammars with injections, whose first possible start is the
line's end (JS and TS tagged templates, markdown fences), highlighted as a
whole process: source files by highlight_tool, a markdown file of jsx fences
by render_markdown_tool. Prints the CPU time (user and system; this machine
is shared, so wall time says less) of each build on each file, runs
alternating between the builds.

long_lines.py [--runs N] [--keep DIR] NAME=BUILD [NAME=BUILD ...]
A BUILD is a build directory holding bench/highlight_tool and
bench/render_markdown_tool."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile


def repeated(piece, width, lines):
    line = piece * (width // len(piece))
    return "".join(line + "\n" for _ in range(lines))


def jsx_fences(fences, lines):
    # Fences of at most 64 KB each, so that every one is highlighted, and no
    # line like another, so that none is taken again from the renderer's memo.
    def body(n):
        return "".join((f"x{n}_{i} = " + "a<b<" * 1000)[:4000] + "\n" for i in range(lines))
    return "".join(f"## Part {n}\n\n```jsx\n{body(n)}```\n\n" for n in range(fences))


# title, file name, tool, text
CASES = [
    ("jsx, 40 lines of 4,090 bytes of `a<b<`", "a.jsx", "highlight_tool", lambda: repeated("a<b<", 4090, 40)),
    ("js, 40 lines of 4,090 bytes of `a<b<`", "a.js", "highlight_tool", lambda: repeated("a<b<", 4090, 40)),
    ("ts, 40 lines of 4,090 bytes of `a<b<`", "a.ts", "highlight_tool", lambda: repeated("a<b<", 4090, 40)),
    ("md, 40 lines of 4,090 bytes of `[a](b)`", "a.md", "highlight_tool", lambda: repeated("[a](b)", 4090, 40)),
    ("jsx, 64 KB of `a<b<` lines", "b.jsx", "highlight_tool", lambda: repeated("a<b<", 4090, 16)),
    ("md rendered, eight 64 KB jsx fences", "c.md", "render_markdown_tool", lambda: jsx_fences(8, 16)),
]


def run_once(tool, path):
    with tempfile.NamedTemporaryFile("r") as figures, open(os.devnull, "wb") as null:
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", figures.name, tool, path], stdout=null)
        if done.returncode != 0:
            sys.exit(f"`{tool} {path}` failed with status {done.returncode}")
        user, system = figures.read().split()[-2:]
    return float(user) + float(system)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="write the files here and leave them")
    parser.add_argument("builds", nargs="+", help="NAME=BUILD")
    args = parser.parse_args()
    builds = []
    for b in args.builds:
        name, _, path = b.partition("=")
        if not path:
            sys.exit(f"Cannot read `{b}`: give NAME=BUILD, such as after=build/release.")
        for tool in ("highlight_tool", "render_markdown_tool"):
            if not os.access(os.path.join(path, "bench", tool), os.X_OK):
                sys.exit(f"No {tool} at `{path}/bench`: build the targets highlight_tool and render_markdown_tool there.")
        builds.append((name, path))
    work = args.keep or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    print(f"{'file':42} {'KB':>5}" + "".join(f" | {n + ' cpu s':>16}" for n, _ in builds))
    for title, name, tool, make in CASES:
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(make())
        times = {n: [] for n, _ in builds}
        for _ in range(args.runs):
            for n, b in builds:
                times[n].append(run_once(os.path.join(b, "bench", tool), path))
        row = f"{title:42} {os.path.getsize(path) // 1024:>5}"
        for n, _ in builds:
            row += f" | {statistics.median(times[n]):7.2f} ({min(times[n]):.2f}-{max(times[n]):.2f})"
        print(row, flush=True)
    if not args.keep:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)


if __name__ == "__main__":
    main()
