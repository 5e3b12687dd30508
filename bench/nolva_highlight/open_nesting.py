#!/usr/bin/env python3
"""Files whose constructs open and never close, highlighted by highlight_tool
as a whole process: CPU time (user and system; this machine is shared, so
wall time says less) and peak memory for each file and for one twice its
length, with the ratios between them, for one build or for a build from
before a change beside one from after (runs alternate between them).

open_nesting.py [--runs N] [--keep DIR] AFTER_BUILD [BEFORE_BUILD]
A BUILD is a build directory holding bench/highlight_tool. The files are made
here, from a fixed seed, so every run sees the same bytes."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile


def shell_subst(lines):
    # A command substitution in a string, opened on every line.
    return "".join('echo "$(\n' for _ in range(lines))


def shell_one_line(count):
    return "echo " + '"$(' * count + "\n"


def yaml_flow(lines):
    # A flow sequence opened under a new key on every line.
    return "".join(" " * (n % 40) + f"- key{n}: [\n" for n in range(lines))


def python_calls(lines):
    return "".join(" " * (n % 40) + f"x{n} = f([\n" for n in range(lines))


def js_template(lines):
    return "".join("x = `${(\n" for _ in range(lines))


def random_tokens(tokens, lines, width, seed):
    rnd = random.Random(seed)
    out = []
    for _ in range(lines):
        line = ""
        while True:
            t = rnd.choice(tokens) + " "
            if len(line) + len(t) > width:
                break
            line += t
        out.append(line.rstrip() + "\n")
    return "".join(out)


# Brackets of every kind, more opened than closed, and no strings or comments
# to hide them in.
C_TOKENS = ["(", ")", "{", "}", "[", "]", "x", "int", "=", ";", "f(", "return", "+", "<", ">", "if",
            "0x1f", ",", "struct", "?", ":"]
MD_TOKENS = [">", "-", "*", "+", "1.", "2)", ">", "`", "[", "word", "_", "**", "<b>"]


def md_marks(lines):
    # Quotes and list items opened inside one another the whole line long.
    return random_tokens([">", "-", "*", "+", "1.", "2)"], lines, 4090, 47)


def c_random(lines):
    return random_tokens(C_TOKENS, lines, 4000, 45)


def md_random(lines):
    return random_tokens(MD_TOKENS, lines, 4090, 46)


# name, extension, generator, sizes (each case is a size and twice it)
CASES = [
    ("shell, `\"$(` on every line", "sh", shell_subst, [1000, 2000, 4000]),
    ("shell, one line of `\"$(` (count)", "sh", shell_one_line, [650, 1300]),
    ("YAML, `- keyN: [` indented", "yaml", yaml_flow, [2000, 4000, 8000]),
    ("Python, `xN = f([` indented", "py", python_calls, [2000, 4000]),
    ("JS, `x = `${(`", "js", js_template, [1500, 3000]),
    ("C, random tokens, 4,000-byte lines", "c", c_random, [50, 100, 200]),
    ("markdown, random tokens, 4,090-byte lines", "md", md_random, [250, 500]),
    ("markdown, quote and list marks, 4,090-byte lines", "md", md_marks, [50, 100]),
]


def run_once(tool, path):
    # GNU time measures the tool alone: a child forked from this interpreter
    # would start with the interpreter's memory counted as its own.
    with tempfile.NamedTemporaryFile("r") as figures, open(os.devnull, "wb") as null:
        done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", figures.name, tool, path], stdout=null)
        if done.returncode != 0:
            sys.exit(f"`{tool} {path}` failed with status {done.returncode}")
        user, system, peak_kb = figures.read().split()[-3:]
    return float(user) + float(system), int(peak_kb) / 1024  # CPU seconds, MB


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="write the files here and leave them")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    names = ["after", "before"][: len(args.builds)]
    tools = [os.path.join(b, "bench", "highlight_tool") for b in args.builds]
    for t in tools:
        if not os.access(t, os.X_OK):
            sys.exit(f"No highlight_tool at `{t}`: build the target highlight_tool there first.")
    work = args.keep or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    header = f"{'file':44} {'size':>6} {'KB':>5}"
    for n in names:
        header += f" | {n + ' cpu s':>12} {'MB':>6} {'x2 t':>5} {'x2 m':>5}"
    print(header)
    for title, ext, make, sizes in CASES:
        prev = {}
        for size in sizes:
            path = os.path.join(work, f"nest_{ext}_{make.__name__}_{size}.{ext}")
            with open(path, "w") as f:
                f.write(make(size))
            figures = {n: [] for n in names}
            for _ in range(args.runs):
                for n, t in zip(names, tools):
                    figures[n].append(run_once(t, path))
            row = f"{title:44} {size:>6} {os.path.getsize(path) // 1024:>5}"
            for n in names:
                cpu = statistics.median(w for w, _ in figures[n])
                mb = statistics.median(m for _, m in figures[n])
                ratio_t = ratio_m = ""
                if n in prev and prev[n][2] * 2 == size:
                    ratio_t = f"{cpu / max(prev[n][0], 1e-3):.2f}"
                    ratio_m = f"{mb / max(prev[n][1], 1e-3):.2f}"
                row += f" | {cpu:12.2f} {mb:6.1f} {ratio_t:>5} {ratio_m:>5}"
                prev[n] = (cpu, mb, size)
            print(row, flush=True)
    if not args.keep:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)


if __name__ == "__main__":
    main()
