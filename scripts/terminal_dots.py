#!/usr/bin/env python3
"""How bright thin features come out in the terminal view.

Plays each part (all seven unless --parts says; lattice A is 006) with
--display terminal in a private tmux server at each
size, in real time, captures the pane with its colours ten times a second,
and prints per part the median brightest channel (0..255) of the lit cells:
for each cell the brighter of its background and, where a symbol is drawn,
its foreground; a cell is lit when that is above 0. Run it with the
default options (256 colours in tmux): in truecolor a dark background such
as lattice A's (4,0,0) counts as lit.

  scripts/terminal_dots.py [BUILD] [--sizes 80x24,160x50] [--parts 004,005,007]
                           [-- korvalin-pc options...]

Also the capture parser for the tests' own checks: `lit_values(capture)`.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The xterm palette for the 16 system colours; 16..231 the 6x6x6 cube;
# 232..255 the grey ramp.
SYSTEM = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
          (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255), (255, 0, 255),
          (0, 255, 255), (255, 255, 255)]
LEVELS = [0, 95, 135, 175, 215, 255]


def indexed(n):
    if n < 16:
        return SYSTEM[n]
    if n < 232:
        n -= 16
        return (LEVELS[n // 36], LEVELS[n // 6 % 6], LEVELS[n % 6])
    return (8 + 10 * (n - 232),) * 3


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def lit_values(capture):
    """The brightest channel of each lit cell in a `capture-pane -e` text."""
    values = []
    fg = bg = None  # None: the terminal's default, not counted as lit
    reverse = False
    at = 0
    while at < len(capture):
        m = SGR.match(capture, at)
        if m:
            p = [int(x) if x else 0 for x in re.split("[;:]", m.group(1))]
            k = 0
            while k < len(p):
                v = p[k]
                if v == 0:
                    fg = bg = None
                    reverse = False
                elif v == 7:
                    reverse = True
                elif v == 27:
                    reverse = False
                elif v in (38, 48) and k + 1 < len(p):
                    if p[k + 1] == 5 and k + 2 < len(p):
                        c = indexed(p[k + 2])
                        k += 2
                    elif p[k + 1] == 2 and k + 4 < len(p):
                        c = tuple(p[k + 2:k + 5])
                        k += 4
                    else:
                        c = None
                    if v == 38:
                        fg = c
                    else:
                        bg = c
                elif v == 39:
                    fg = None
                elif v == 49:
                    bg = None
                elif 30 <= v <= 37:
                    fg = SYSTEM[v - 30]
                elif 40 <= v <= 47:
                    bg = SYSTEM[v - 40]
                elif 90 <= v <= 97:
                    fg = SYSTEM[v - 90 + 8]
                elif 100 <= v <= 107:
                    bg = SYSTEM[v - 100 + 8]
                k += 1
            at = m.end()
            continue
        ch = capture[at]
        at += 1
        if ch == "\n" or ch == "\x1b":
            continue
        f, b = (bg, fg) if reverse else (fg, bg)
        shown = [b] + ([f] if ch != " " else [])
        value = max((max(c) for c in shown if c), default=0)
        if value > 0:
            values.append(value)
    return values


class Tmux:
    def __init__(self, width, height, cwd):
        self.dir = tempfile.mkdtemp(prefix="korvalin-dots-")
        self.socket = os.path.join(self.dir, "socket")
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height), "-c", cwd,
                 "env PS1='$ ' sh")

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True).stdout

    def close(self):
        self.run("kill-server")
        shutil.rmtree(self.dir, ignore_errors=True)


def measure(show_dir, width, height, part, options):
    """The lit values of every capture while `part` plays at width x height."""
    t = Tmux(width, height, show_dir)
    try:
        done = os.path.join(t.dir, "done")
        command = " ".join(["./korvalin-pc", "--display", "terminal", *options, "./KORVALIN." + part])
        t.run("send-keys", "-t", "0", command + "; touch " + done, "Enter")
        values = []
        end = time.monotonic() + 120
        while not os.path.exists(done) and time.monotonic() < end:
            time.sleep(0.1)
            if t.run("display-message", "-p", "-t", "0", "#{alternate_on}").strip() == "1":
                values += lit_values(t.run("capture-pane", "-p", "-e", "-N", "-t", "0"))
        return values
    finally:
        t.close()


def main(argv):
    options = []
    if "--" in argv:
        options = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    build, sizes, parts = "build", ["80x24", "160x50"], ["00%d" % n for n in range(1, 8)]
    i = 0
    while i < len(argv):
        if argv[i] == "--sizes":
            sizes, i = argv[i + 1].split(","), i + 2
        elif argv[i] == "--parts":
            parts, i = argv[i + 1].split(","), i + 2
        else:
            build, i = argv[i], i + 1
    show_dir = os.path.abspath(os.path.join(build, "show"))
    if not os.access(os.path.join(show_dir, "korvalin-pc"), os.X_OK):
        sys.exit("terminal_dots.py: no korvalin-pc in " + show_dir + " (build it first)")
    results = {}

    def one_size(size):
        w, h = map(int, size.split("x"))
        for part in parts:
            results[size, part] = measure(show_dir, w, h, part, options)

    threads = [threading.Thread(target=one_size, args=(s,)) for s in sizes]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    print("median brightest channel of lit cells (0..255), " + (" ".join(options) or "default options"))
    print("%-14s" % "part" + "".join("%12s" % s for s in sizes))
    for part in parts:
        row = "%-14s" % ("KORVALIN." + part)
        for s in sizes:
            v = results[s, part]
            row += "%12s" % (int(statistics.median(v)) if v else "-")
        print(row)


if __name__ == "__main__":
    main(sys.argv[1:])
