#!/usr/bin/env python3
"""Generated command lines against korvalin-pc, as a careless user types them.

Usage: scripts/option_fuzz.py [BUILD] [COUNT] [SEED]   (default build-sanitize 300 1)

Each command line runs korvalin-pc from BUILD/show with the short test guest
(five retraces) in a scratch directory, standard input /dev/null and no
display. It fails on a sanitizer report, a run that does not end within its
timeout, a crash, or an error message longer than one line, and prints the
counts.
"""
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-sanitize")
count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
host = os.path.join(build, "show", "korvalin-pc")
guest = os.path.join(build, "test-guests", "test_guest")
for path in (host, guest):
    if not os.access(path, os.X_OK):
        sys.exit(f"option_fuzz: {path} is not built (make build BUILD={build} ...)")

TIMEOUT = 60  # a run of the test guest takes well under a second

ODD = ["", " ", "x", "-", "--", "=", "\n", "a\nb", "\t", "\x1b[31m", "é", "%s%n", "'", "\\", "*", "9" * 40,
       "-1", "0", "a" * 5000]
VALUES = {
    "--display": ["auto", "window", "terminal", "none", "NONE", "windows"],
    "--scale": ["sharp", "integer", "stretch", "Sharp", "int"],
    "--screenshots": [".", "shots", "/proc/no/such", "/dev/null", "a/b/c"],
    "--frames": ["f", "f/g", "/proc/no/such", "/dev/null", "existing", "a/" * 3000],
    "--record": ["v.mp4", "v.mov", "v.MP4", "v.mkv", "v", ".mp4", "/proc/no/such.mp4", "existing", "d/"],
    "--video-size": ["640x400", "1280x800", "1600x1200", "320x200", "0x0", "320x0", "640x67109264",
                     "99999999999x200", "4294967616x200", " 640x400", "+640x+400", "640x 400", "-320x-200",
                     "640X400", "640x400x", "x", "6400x4000", "5120x3200", "00640x0400", "0x200"],
    "--start-at": ["57.1", "0:57.1", "4000f", "8191f", "9000f", "cube", "KORVALIN.005", "1:02:03.5", "1:60", "1e3",
                   "99999999999999999999", "999999:59.999999", "0.0000001", "4000.5f", "f", ":", "lattice"],
    "--end-at": ["0", "0:00.1", "4f", "99999999f", "100000000f", "card", "test_guest", "59.", ".5", "1::2", "-0"],
    "--speed": ["1/8", "0.125", "4", "2x", "1/2X", "3", "0", "1/0", "8", "99999999999999999999/1", "0.1250000001"],
}
FLAGS = ["--virtual-time", "--fullscreen", "--help", "-h", "--version"]
UNKNOWN = ["--bogus", "-x", "---", "--=x", "--display-", "--Frames", "-", "--virtual"]


def option():
    r = rng.random()
    if r < 0.12:
        return [rng.choice(FLAGS) + (rng.choice(["=", "=1", "=yes"]) if rng.random() < 0.3 else "")]
    if r < 0.2:
        return [rng.choice(UNKNOWN) + (rng.choice(ODD) if rng.random() < 0.3 else "")]
    name = rng.choice(list(VALUES))
    value = rng.choice(VALUES[name]) if rng.random() < 0.75 else rng.choice(ODD)
    if rng.random() < 0.1:
        return [name]  # the value left off
    return [f"{name}={value}"] if rng.random() < 0.5 else [name, value]


def command_line():
    words = []
    for _ in range(rng.randint(0, 4)):
        words += option()
    if rng.random() < 0.8:
        words.append("--virtual-time")  # a short guest, as fast as it goes
    if rng.random() < 0.2:
        rng.shuffle(words)
    if words and words[-1] in VALUES:
        words.append(guest)  # the program is taken as that option's value; one more keeps the run short
    r = rng.random()
    if r < 0.8:
        words += [guest] + ([rng.choice(ODD)] if rng.random() < 0.2 else [])
    elif r < 0.85:
        words += ["--", guest]
    elif r < 0.9:
        words.append("/no/such/program")
    elif r < 0.95:
        words.append(build)  # a directory
    else:
        words.append("")
    return words


def run(index, words, scratch):
    work = os.path.join(scratch, str(index))
    os.makedirs(os.path.join(work, "existing"))
    with open(os.path.join(work, "existing", "000000.png"), "wb"):
        pass
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "KORVALIN_DEVICE")}
    if "window" in words or "--display=window" in words:
        env["LSAN_OPTIONS"] = "detect_leaks=0"  # SDL's video libraries keep what they load, as in the window tests
    try:
        p = subprocess.run([host] + words, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return words, "hang", None, ""
    err = p.stderr.decode(errors="replace")
    if any(s in err for s in ("runtime error", "AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer")):
        return words, "sanitizer report", p.returncode, err
    if p.returncode < 0 or p.returncode >= 128:
        return words, "crash", p.returncode, err
    # The notice that nobody sees the show is said at the start, not an error:
    # what may come after it is judged as the whole message.
    said = err.split("\n", 1)[1] if err.startswith("korvalin-pc: ") and "the show plays unseen" in err.split("\n", 1)[0] else err
    if said.count("\n") > 1 or (said and not said.endswith("\n")):
        return words, "message over one line", p.returncode, err
    return words, None, p.returncode, err


def main():
    lines = [command_line() for _ in range(count)]
    scratch = tempfile.mkdtemp(prefix="option-fuzz.")
    try:
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            results = list(pool.map(lambda a: run(*a, scratch), enumerate(lines)))
    finally:
        subprocess.run(["rm", "-rf", scratch])  # deeper than shutil's recursion, if a run made a long path
    statuses = {}
    failures = {}
    for words, failure, status, err in results:
        statuses[status] = statuses.get(status, 0) + 1
        if failure:
            failures.setdefault(failure, []).append((words, status, err))
    for failure, cases in failures.items():
        for words, status, err in cases[:5]:
            print(f"{failure} (status {status}): korvalin-pc {' '.join(repr(w) for w in words)[:300]}")
            print("  " + err[:600].replace("\n", "\n  "))
    ran = statuses.get(0, 0)
    refused = statuses.get(2, 0)
    other = count - ran - refused
    kinds = {"sanitizer report": "sanitizer reports", "hang": "hangs", "crash": "crashes",
             "message over one line": "messages over one line"}
    print(f"option_fuzz: {count} command lines: {ran} ran (status 0), {refused} refused (status 2), "
          f"{other} other statuses; " + ", ".join(f"{len(failures.get(k, []))} {p}" for k, p in kinds.items()))
    return 1 if failures else 0


sys.exit(main())
