"""page_bench.py: what the page costs, in a headless Chromium. Not a test.

  page_bench.py --web DIR --show DIR [--seeks | --scales N]

Seeks to 10 %, 50 % and the last frame and back one retrace, each in a page
that has seen only the title card (cold: the whole way replayed) and again
(warm: the parts seen whole are passed over), and a drag over the bar: its
frames a second on screen. With --seeks only these. Then plays the whole show once in real time (about two minutes) and prints the
frames a second over its first 10 s after a settling second, each program's
length against the native ideal (its frames in --frames times the retrace
period), the browser's CPU while the point cloud plays and while the same
page stands idle after the show, and the size of the page's folder; before
it, the point cloud alone in each scale and the browser's CPU, in all and by
thread, and then of the whole page standing after the show's end: the floor
(with --scales N only this, N times over).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

RETRACE_S = 800 * 449 / 25_175_000  # the retrace period, for the ideal lengths
CLOUD = "KORVALIN.004"
SHOW_FRAMES = 8192  # the whole show's


def native_frames(show, program):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["./korvalin-pc", "--frames", out, "./" + program], cwd=show, check=True,
                       stdout=subprocess.DEVNULL)
        return len(os.listdir(out))


# Where a browser's CPU goes, by thread: its name (as /proc gives it, 15
# characters) and whether it is its process's first thread.
PLACES = [("renderer main", lambda name, first, renderer: first and renderer),
          ("compositor", lambda name, first, renderer: name == "Compositor"),
          ("workers", lambda name, first, renderer: name.startswith("DedicatedWorker")),
          ("viz", lambda name, first, renderer: name.startswith("VizCompositor")),
          ("other", lambda name, first, renderer: True)]


def cpu_by_place(b):
    """User and system seconds of the browser's threads so far, by PLACES."""
    tick = os.sysconf("SC_CLK_TCK")
    seconds = dict.fromkeys([name for name, _ in PLACES], 0.0)
    for pid in b.pids():
        try:
            tids = os.listdir("/proc/%d/task" % pid)
            names = {}
            for tid in tids:
                with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                    names[tid] = f.read().strip()
            renderer = "Compositor" in names.values()
            for tid, name in names.items():
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                place = next(p for p, is_it in PLACES if is_it(name, tid == str(pid), renderer))
                seconds[place] += (int(fields[11]) + int(fields[12])) / tick
        except OSError:
            pass  # a process or thread that ended meanwhile
    return seconds


def cloud_by_scale(args):
    """The browser's CPU over 10 s of the point cloud alone in each scale,
    after 2 s of settling; then the floor: the whole page standing after
    the show's end (opened at its last frame)."""
    server = browser.Server(args.web)
    try:
        print("browser CPU by scale, %% of a core (%s alone, 1280x800):" % CLOUD)
        print("scale     all    " + "".join("%-15s" % name for name, _ in PLACES) + "drawn a second")
        for scale in ["sharp", "integer", "stretch", "crt"]:
            cpu_row(scale, server.url + "index.html?run=%s&scale=%s" % (CLOUD, scale), "true")
        cpu_row("idle", server.url + "index.html#t=%df" % (SHOW_FRAMES - 1), "window.korvalin.result.ended")
    finally:
        server.close()


def cpu_row(name, url, ready):
    """One row of cloud_by_scale: the page at `url`, 2 s after `ready` holds, over 10 s."""
    b = browser.Browser(1280, 800)
    try:
        b.open(url)
        b.wait_for(ready, 120000)
        time.sleep(2)
        paints = "window.korvalin.result.paints"
        before, drawn, wall = cpu_by_place(b), b.evaluate(paints), time.monotonic()
        time.sleep(10)
        after, drawn, wall = cpu_by_place(b), b.evaluate(paints) - drawn, time.monotonic() - wall
    finally:
        b.close()
    used = {k: 100 * (after[k] - before[k]) / wall for k in after}
    print("%-8s %5.1f   " % (name, sum(used.values())) + "".join("%-15.1f" % used[k] for k, _ in PLACES) +
          "%.1f" % (drawn / wall))


# A seek as the page's URL asks for it: milliseconds until its frame is shown.
SEEK = """new Promise((resolve) => {
  const r = window.korvalin.result, count = r.seeks.length, asked = performance.now();
  location.hash = `#t=%df&${count}`; // another hash each time: a change
  const poll = () => (r.seeks.length > count ? resolve(r.seeks[count].at - asked) : setTimeout(poll, 1));
  poll();
})"""


def seeks(server):
    frames = SHOW_FRAMES
    targets = [("10 %", frames // 10), ("50 %", frames // 2), ("last frame", frames - 1), ("back one", 4264)]
    print("seek to        cold ms   warm ms")
    for name, n in targets:
        b = browser.Browser(1280, 800)
        try:
            b.open(server.url + "index.html?bench=%d" % n)
            b.wait_for("window.korvalin.result.shown > 20")
            if name == "back one":  # from the cube's first frame
                b.evaluate(SEEK % (n + 1))
            times = [b.evaluate(SEEK % n), b.evaluate(SEEK % n)]
            print("%-12s %8.0f  %8.0f" % (name, times[0], times[1]))
        finally:
            b.close()
    b = browser.Browser(1280, 800)
    try:
        b.open(server.url + "index.html?bench=scrub#t=%df" % (SHOW_FRAMES - 1))  # every part seen whole once
        b.wait_for("window.korvalin.result.ended")
        x, y, w = b.evaluate("(() => { const r = document.getElementById('track').getBoundingClientRect();"
                             " return [r.x, r.y + r.height / 2, r.width]; })()")
        mouse = lambda kind, at: b.call("Input.dispatchMouseEvent", session=True, type=kind, x=at, y=y,
                                        button="left", clickCount=1)
        mouse("mousePressed", x + 1)
        start, t0 = b.evaluate("window.korvalin.result.seeks.length"), time.monotonic()
        steps = 200
        for i in range(steps):  # across the whole bar in about 4 s
            mouse("mouseMoved", x + 1 + (w - 2) * i / steps)
            time.sleep(0.02)
        shown, took = b.evaluate("window.korvalin.result.seeks.length") - start, time.monotonic() - t0
        mouse("mouseReleased", x + w - 1)
        print("scrubbing      %.1f frames a second on screen (%d seeks shown in %.1f s)" % (shown / took, shown, took))
    finally:
        b.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--web", required=True)
    p.add_argument("--show", required=True)
    p.add_argument("--seeks", action="store_true", help="only the seeks")
    p.add_argument("--scales", type=int, default=0, help="only the CPU by scale, this many times")
    args = p.parse_args()
    for _ in range(args.scales):
        cloud_by_scale(args)
    if args.scales:
        return

    size = sum(os.path.getsize(os.path.join(args.web, f)) for f in os.listdir(args.web))
    print("page folder          %d bytes (%d files)" % (size, len(os.listdir(args.web))))
    server = browser.Server(args.web)
    seeks(server)
    if args.seeks:
        return
    cloud_by_scale(args)
    b = browser.Browser(1280, 800)
    try:
        b.open(server.url + "index.html")
        # The count of frames shown, and when the last of them was.
        state = "({shown: window.korvalin.result.shown, at: window.korvalin.result.shownAt," \
                " log: window.korvalin.result.log, ended: window.korvalin.result.ended})"
        time.sleep(1)
        first = b.evaluate(state)
        time.sleep(10)
        second = b.evaluate(state)
        fps = (second["shown"] - first["shown"]) * 1000 / (second["at"] - first["at"])
        print("frames a second      %.3f over %.1f s of real time" % (fps, (second["at"] - first["at"]) / 1000))

        cloud = []  # (cpu, wall) when the point cloud starts and when it ends
        while True:
            s = b.evaluate(state)
            seen = [e for e in s["log"] if e["program"] == CLOUD]
            if len(seen) > len(cloud):
                cloud.append((b.cpu_seconds(), time.monotonic()))
            if s["ended"]:
                break
            time.sleep(0.05)
        cloud_cpu = (cloud[1][0] - cloud[0][0]) / (cloud[1][1] - cloud[0][1])
        idle_cpu, idle_wall = b.cpu_seconds(), time.monotonic()
        time.sleep(10)
        idle = (b.cpu_seconds() - idle_cpu) / (time.monotonic() - idle_wall)
        print("browser CPU          %.1f %% of a core playing %s, %.1f %% idle after the show" %
              (100 * cloud_cpu, CLOUD, 100 * idle))

        starts = {}
        print("program        page s   ideal s   off")
        for e in s["log"]:
            if e["event"] == "start":
                starts[e["program"]] = e["at"]
                continue
            if e["program"] == "KORVALIN":
                continue
            length = (e["at"] - starts[e["program"]]) / 1000
            ideal = native_frames(args.show, e["program"]) * RETRACE_S
            print("%-12s %8.3f  %8.3f  %+.2f %%" % (e["program"], length, ideal, 100 * (length - ideal) / ideal))
    finally:
        b.close()
        server.close()


main()
