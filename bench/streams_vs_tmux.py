#!/usr/bin/env python3
"""Random output streams shown by nolva's hosted-screen model and by a plain
tmux pane of the same size, set side by side cell by cell (text, bold, dim,
italic, underline, reverse, colours) with the cursor's place.

Each stream is a seeded mix of text (ASCII, accented, wide, a combining mark
after a letter), controls, cursor moves, erases, insertions and deletions,
margins, renditions, saved cursors, character sets and shifts, strings (OSC,
DCS) and controls inside sequences. nolva's model takes it in random pieces
of 1 to 64 bytes (build/.../bench/screen_replay_tool); tmux takes it from
`cat` in a window of its own. Left out, as tmux shows them wrongly or as
nolva keeps them on purpose: malformed UTF-8, C1 bytes, DECSTR, REP of a
character that is not ASCII, window reports, left and right margins, and
the attributes nolva's cells do not hold, and what tmux 3.3a does not carry
out (HPR, VPR, HPB, VPB, CHT, a scrolling region of one row, the UK set),
origin mode (tmux homes the cursor to the screen's corner, not the
region's, when the margins are set), and `ESC k`, which tmux takes for the
start of a window name.

Prints the count of streams that differ and, for the first few, the stream
cut down to the tokens that still make the difference, with both screens.

Usage: bench/streams_vs_tmux.py [--build build/release] [--streams 1800]
  [--seed 1] [--rows 8] [--cols 24] [--jobs 3] [--time 900] [--show 8]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ESC = "\x1b"
CSI = ESC + "["


def tokens_for(rng, rows, cols):
    """One random stream as a list of tokens (text)."""
    def n(hi):
        return str(rng.randint(0, hi)) if rng.random() < 0.8 else ""
    letters = "abcdefghijklmnopqrstuvwxyzXYZ"
    def word():
        return "".join(rng.choice(letters) for _ in range(rng.randint(1, 6)))
    def sgr():
        codes = []
        for _ in range(rng.randint(1, 3)):
            codes.append(rng.choice(["0", "1", "2", "3", "4", "7", "22", "23", "24", "27", "39", "49",
                                     str(rng.randint(30, 37)), str(rng.randint(40, 47)),
                                     str(rng.randint(90, 97)), f"38;5;{rng.randint(0, 255)}",
                                     f"48;5;{rng.randint(0, 255)}",
                                     f"38;2;{rng.randint(0, 255)};{rng.randint(0, 255)};{rng.randint(0, 255)}"]))
        return CSI + ";".join(codes) + "m"
    def margins():
        # tmux 3.3a ignores a region of one row or none, and takes a bottom
        # of 0 for row 1.
        top = rng.randint(1, rows - 1)
        return rng.choice([f"{CSI}{top};{rng.randint(top + 1, rows)}r", CSI + "r", f"{CSI}{top}r"])
    ctl = "\r\n\b\t\x0e\x0f\x07\x0b\x18"
    makers = [
        (30, word), (6, lambda: " "), (3, lambda: rng.choice(["é", "ü", "ñ", "─"])),
        (3, lambda: rng.choice(["中", "文", "한"])), (2, lambda: rng.choice(letters) + "\u0301"),
        (10, lambda: rng.choice("\r\n\b\t\r\n")), (2, lambda: rng.choice("\x0e\x0f\x07\x0b")),
        (6, lambda: f"{CSI}{n(rows + 2)};{n(cols + 2)}H"),
        (6, lambda: CSI + n(4) + rng.choice("ABCDEFGd`")),
        (4, lambda: CSI + rng.choice(["", "0", "1", "2"]) + rng.choice("JK")),
        # tmux 3.3a blanks the rows SU and SD bring in without the pen's
        # background, and inserts and deletes lines outside the scrolling
        # region where DEC's terminals ignore IL and DL.
        (5, lambda: CSI + n(4) + rng.choice("@PX" if margins_set else "@PXLM")),
        (3, margins),
        (6, sgr),
        (3, lambda: CSI + rng.choice(["4h", "4l", "?7h", "?7l"])),
        (4, lambda: rng.choice([CSI + "s", CSI + "u", ESC + "7", ESC + "8"])),
        (4, lambda: ESC + rng.choice(["(0", "(B", ")0", ")B"])),
        (2, lambda: ESC + rng.choice("DME")),
        (1, lambda: rng.choice([ESC + "H", CSI + "g", CSI + "3g", CSI + "Z"])),
        (1, lambda: ESC + "#8"),
        (2, lambda: CSI + n(5) + "b"),  # REP: kept only after ASCII text (see below)
        (2, lambda: ESC + "]0;" + word() + rng.choice(["", "\r", "\b"]) + word() + rng.choice(["\x07", ESC + "\\"])),
        (2, lambda: ESC + "P" + rng.choice(["", "1", "$q"]) + word() + rng.choice(["", "\x07", "\r"]) + word()
            + ESC + "\\"),
        # Controls inside sequences, which a terminal carries out as it goes.
        (3, lambda: ESC + rng.choice(ctl) + rng.choice(["[m", "[2C", "7", "8", "(0", "(B", ")0"])),
        (2, lambda: ESC + rng.choice("()") + rng.choice("\r\b\n") + rng.choice("0B")),
        (2, lambda: CSI + n(5) + rng.choice("\r\b\n") + ";" + n(5) + rng.choice("Hm")),
    ]
    weights = [w for w, _ in makers]
    out, margins_set = [], False
    for _ in range(rng.randint(8, 60)):
        tok = rng.choices(makers, weights)[0][1]()
        margins_set = margins_set or (tok.startswith(CSI) and tok.endswith("r") and tok != CSI + "r")
        if tok.endswith("b") and tok.startswith(CSI):
            # REP of a character that is not ASCII: tmux repeats it wrongly.
            if not out or not out[-1] or not out[-1][-1].isascii() or not out[-1][-1].isprintable():
                continue
        out.append(tok)
    return out


def pieces_for(data, rng):
    out, i = [], 0
    while i < len(data):
        k = rng.randint(1, 64)
        out.append(data[i:i + k])
        i += k
    return out


# The DEC line-drawing set, as tmux's capture writes it (between SO and SI).
ACS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
               "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


def sgr_apply(style, params):
    parts = [[int(v) if v else 0 for v in p.split(":")] for p in params.split(";")] if params else [[0]]
    i = 0
    while i < len(parts):
        v = parts[i]
        c = v[0]
        if c in (38, 48, 58):
            if len(v) > 1:
                a = v[1:]
            else:
                k = 2 if i + 1 < len(parts) and parts[i + 1][0] == 5 else 4
                a = [p[0] for p in parts[i + 1:i + 1 + k]]
                i += k
            col = f"i{a[1]}" if a and a[0] == 5 and len(a) > 1 else "rgb" + ",".join(str(x) for x in a[-3:])
            if c != 58:
                style["fg" if c == 38 else "bg"] = col
        elif c == 0:
            style.clear()
        elif c in (1, 2, 3, 4, 7):
            style[{1: "b", 2: "d", 3: "i", 4: "u", 7: "r"}[c]] = True
        elif c == 22:
            style.pop("b", None), style.pop("d", None)
        elif c in (23, 24, 27):
            style.pop({23: "i", 24: "u", 27: "r"}[c], None)
        elif 30 <= c <= 37:
            style["fg"] = f"i{c - 30}"
        elif c == 39:
            style.pop("fg", None)
        elif 40 <= c <= 47:
            style["bg"] = f"i{c - 40}"
        elif c == 49:
            style.pop("bg", None)
        elif 90 <= c <= 97:
            style["fg"] = f"i{c - 82}"
        elif 100 <= c <= 107:
            style["bg"] = f"i{c - 92}"
        i += 1


def style_text(style):
    keys = sorted(style)
    return " ".join(k if style[k] is True else f"{k}={style[k]}" for k in keys)


def canonical(cells):
    """A row of (text, style) cells as text with the style in braces where it
    changes; default blanks at the end cut. tmux's capture shows an erased
    cell without the background it was erased with, so a blank's background
    is left out on both sides."""
    cells = [(t, "" if t == " " and s.startswith("bg=") else s) for t, s in cells]
    while cells and cells[-1][0] == " " and cells[-1][1] == "":
        cells.pop()
    out, last = "", ""
    for text, style in cells:
        if style != last:
            out += "{" + style + "}"
            last = style
        out += text
    return out


def tmux_rows(capture):
    # tmux writes each style change against the cell before, across rows too.
    rows, style, acs = [], {}, False
    for line in capture.split("\n"):
        cells, i = [], 0
        while i < len(line):
            ch = line[i]
            if ch == ESC and line.startswith("[", i + 1):
                j = i + 2
                while j < len(line) and not line[j].isalpha():
                    j += 1
                if line[j] == "m":
                    sgr_apply(style, line[i + 2:j])
                i = j + 1
                continue
            if ch in "\x0e\x0f":
                acs = ch == "\x0e"
                i += 1
                continue
            if acs:
                ch = ACS.get(ch, ch)
            # Marks and joiners belong to the cell before.
            if cells and (0x300 <= ord(ch) <= 0x36F or ord(ch) in (0x200D, 0xFE0F)):
                cells[-1] = (cells[-1][0] + ch, cells[-1][1])
            else:
                cells.append((ch, style_text(style)))
            i += 1
        rows.append(canonical(cells))
    return rows


def nolva_screens(tool, streams, rows, cols):
    data = bytearray()
    for pieces in streams:
        data += f"{rows} {cols} {len(pieces)}\n".encode()
        for p in pieces:
            data += f"{len(p)}\n".encode() + p
    out = subprocess.run([tool], input=bytes(data), capture_output=True, check=True).stdout.decode()
    screens, cur = [], []
    for line in out.split("\n"):
        if line == "end":
            screens.append(cur)
            cur = []
        elif line.startswith("cursor "):
            _, r, c = line.split()
            cur.append(f"cursor {r} {c}")
        elif line or len(cur) < rows:
            cells = []
            for cell in line.split("\x1e")[:-1]:
                text, attrs, fg, bg = cell.split("\x1f")
                style = dict.fromkeys(attrs, True)
                if fg:
                    style["fg"] = fg
                if bg:
                    style["bg"] = bg
                cells.append((text or " ", style_text(style)))
            cur.append(canonical(cells))
    return screens


class Tmux:
    """One tmux server whose windows each show one stream."""

    def __init__(self, name, rows, cols, work):
        self.name, self.rows, self.cols, self.work = name, rows, cols, work
        self.count = 0
        self.t("new-session", "-d", "-x", str(cols), "-y", str(rows), "-s", "s", "sleep 100000")

    def t(self, *args):
        return subprocess.run(["tmux", "-L", self.name, "-f", "/dev/null", *args], capture_output=True,
                              text=True).stdout

    def screen(self, data):
        self.count += 1
        w = f"w{self.count}"
        path = os.path.join(self.work, f"{self.name}-{w}")
        with open(path, "wb") as f:
            f.write(data)
        self.t("new-window", "-d", "-n", w, f"stty -opost -echo; cat '{path}'; tmux -L {self.name} wait-for -S {w}; "
               "exec sleep 100000")
        self.t("wait-for", w)
        time.sleep(0.03)
        capture = self.t("capture-pane", "-p", "-e", "-N", "-t", f"s:{w}")
        x, y = self.t("display-message", "-p", "-t", f"s:{w}", "#{cursor_x} #{cursor_y}").split()
        self.t("kill-window", "-t", f"s:{w}")
        os.unlink(path)
        rows = tmux_rows(capture.rstrip("\n"))[:self.rows]
        rows += [""] * (self.rows - len(rows))
        # tmux puts the cursor one past the last column while a wrap is pending.
        return rows + [f"cursor {y} {min(int(x), self.cols - 1)}"]

    def close(self):
        self.t("kill-server")
        # tmux leaves its socket file behind when its server ends.
        tmpdir = os.environ.get("TMUX_TMPDIR", "/tmp")
        try:
            os.unlink(os.path.join(tmpdir, f"tmux-{os.getuid()}", self.name))
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--streams", type=int, default=1800)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rows", type=int, default=8)
    ap.add_argument("--cols", type=int, default=24)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--time", type=float, default=900, help="seconds at most for the tmux side")
    ap.add_argument("--show", type=int, default=8, help="differing streams cut down and shown")
    a = ap.parse_args()
    tool = os.path.join(a.build, "bench", "screen_replay_tool")
    if not os.access(tool, os.X_OK):
        subprocess.run(["cmake", "--build", a.build, "--target", "screen_replay_tool", "-j4"], check=True,
                       stdout=subprocess.DEVNULL)
    if shutil.which("tmux") is None:
        sys.exit("tmux is needed (scripts/setup.sh installs it)")

    rng = random.Random(a.seed)
    streams = []
    for _ in range(a.streams):
        toks = tokens_for(rng, a.rows, a.cols)
        streams.append((toks, rng.randrange(1 << 30)))
    def pieces(toks, seed):
        return pieces_for("".join(toks).encode(), random.Random(seed))

    work = tempfile.mkdtemp(prefix="streams-vs-tmux-")
    servers = [Tmux(f"nolva-streams-{os.getpid()}-{j}", a.rows, a.cols, work) for j in range(a.jobs)]
    try:
        ours = nolva_screens(tool, [pieces(t, s) for t, s in streams], a.rows, a.cols)
        theirs = [None] * len(streams)
        deadline = time.monotonic() + a.time
        next_index = iter(range(len(streams)))
        lock = threading.Lock()
        def worker(server):
            while time.monotonic() < deadline:
                with lock:
                    k = next(next_index, None)
                if k is None:
                    return
                theirs[k] = server.screen("".join(streams[k][0]).encode())
        threads = [threading.Thread(target=worker, args=(s,)) for s in servers]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        done = [k for k in range(len(streams)) if theirs[k] is not None]
        differing = [k for k in done if ours[k] != theirs[k]]
        print(f"{len(done)} streams of {a.rows}x{a.cols} (seed {a.seed}), pieces of 1 to 64 bytes: "
              f"{len(differing)} differ from tmux {subprocess.run(['tmux', '-V'], capture_output=True, text=True).stdout.strip()}")

        def differs(toks, seed):
            mine = nolva_screens(tool, [pieces(toks, seed)], a.rows, a.cols)[0]
            return mine != servers[0].screen("".join(toks).encode())
        for k in differing[:a.show]:
            toks, seed = streams[k]
            # Cut the stream down, a token at a time, while it still differs.
            i = 0
            while i < len(toks):
                trial = toks[:i] + toks[i + 1:]
                if differs(trial, seed):
                    toks = trial
                else:
                    i += 1
            mine = nolva_screens(tool, [pieces(toks, seed)], a.rows, a.cols)[0]
            tm = servers[0].screen("".join(toks).encode())
            print(f"\nstream {k}: {''.join(toks).encode()!r}  pieces {[len(p) for p in pieces(toks, seed)]}")
            for r, (x, y) in enumerate(zip(mine, tm)):
                if x != y:
                    print(f"  row {r}: nolva {x!r}\n         tmux  {y!r}")
    finally:
        for s in servers:
            s.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
