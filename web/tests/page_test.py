"""page_test.py: the page in a headless Chromium against the native show.

  page_test.py frames|screenshot|crt|controls|bad_input --web DIR --show DIR
               --hashes TOOL --facts TOOL --look TOOL --guests DIR --golden DIR --out DIR

frames      the whole show in the page's test mode, every frame's hash
            against korvalin-pc --frames of the same build, and a few frames
            pixel for pixel as PNGs
realtime    a part played in real time shows exactly the frames of
            korvalin-pc --frames of that part
screenshot  a real screenshot of the page in sharp mode on the title card
            against a golden image (KORVALIN_UPDATE_GOLDEN=1 rewrites it)
crt         the same in the CRT look at two sizes, against the native
            window's look of the frame (--look TOOL) and a golden image
integer     the page in integer mode at a desktop size: the title card in
            whole blocks of the native window's factors (5 x 6 there, not
            the taller 6 x 7), centred, black around it
controls    in real time: a hidden tab stops the show and resumes it where it
            was; space pauses, '.' steps one retrace (1000 at once: 1000),
            n ends the part
bad_input   a missing part, a corrupt one, an empty module, one that traps
            and one that starts itself without end each get a message and
            the show goes on to its end; a browser without WebAssembly says
            so, and so does a page without program.js or korvalin.js
hang        a part that computes for ever leaves the page free; n ends it
            and the show goes on
seeks       a table of seeks (into each part, a launcher pause, 0, the last
            frame, back one retrace from a part's first frame) each shows
            the whole show's frame; the keys and a drag on the bar move as
            they should; the show's end offers to play it again
fragments   the page opens where #t= says; #t=40,50 stops at its end
phone       at 390x844 and 844x390 every control is inside the page
Exits 0 when the check holds, else prints why and exits 1.
"""
import argparse
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import png  # noqa: E402

KEPT = [0, 1, 400, 1500, 3000, 4500, 6000]  # frames compared as pictures, with the show's last
CARD = 420  # a frame of the title card, fully revealed


def fail(why):
    print("FAILED:", why)
    sys.exit(1)


def run_page(folder, query, width=1280, height=800, before=None):
    """Plays the page of `folder` with `query` until the show ends; the result."""
    server = browser.Server(folder)
    b = browser.Browser(width, height)
    try:
        if before:
            b.call("Page.addScriptToEvaluateOnNewDocument", session=True, source=before)
        b.open(server.url + "index.html?" + query)
        return b.evaluate("window.korvalin.ended", timeout_ms=240000)
    finally:
        b.close()
        server.close()


def show_facts(args, what):
    """The show's numbers from the build's show_facts: "frames", "files"."""
    return subprocess.run([args.facts, what], capture_output=True, text=True, check=True).stdout.split()


def native_frames(args, out):
    os.makedirs(out, exist_ok=True)
    frames = os.path.join(out, "native")
    shutil.rmtree(frames, ignore_errors=True)
    r = subprocess.run(["./korvalin-pc", "--frames", frames], cwd=args.show, capture_output=True, text=True)
    if r.returncode != 0:
        fail("korvalin-pc --frames: %s" % r.stderr.strip())
    hashes = subprocess.run([args.hashes, frames], capture_output=True, text=True, check=True).stdout.split()
    return frames, hashes


def test_frames(args):
    frames, native = native_frames(args, args.out)
    show_frames = int(show_facts(args, "frames")[0])
    kept = KEPT + [show_frames - 1]
    result = run_page(args.web, "test&keep=" + ",".join(map(str, kept)))
    page = result["hashes"]
    same = sum(1 for a, b in zip(page, native) if a == b)
    print("%d of %d frames identical (the page played %d)" % (same, len(native), len(page)))
    if result["status"] != 0 or result["messages"] != ["The show has ended."]:
        fail("the page said %s, status %s" % (result["messages"], result["status"]))
    if len(native) != show_frames:
        fail("korvalin-pc --frames wrote %d frames, not %d" % (len(native), show_frames))
    if page != native:
        first = next((i for i, (a, b) in enumerate(zip(page, native)) if a != b), min(len(page), len(native)))
        fail("frame %d differs first" % first)
    for n in kept:
        actual = os.path.join(args.out, "page-%06d.png" % n)
        with open(actual, "wb") as f:
            f.write(base64.b64decode(result["kept"][str(n)].split(",", 1)[1]))
        wrong = png.compare(png.read(actual), png.read(os.path.join(frames, "%06d.png" % n)),
                            os.path.join(args.out, "page-%06d-diff.png" % n))
        if wrong:
            fail("frame %d: %d pixels differ from the native PNG (see %s)" % (n, wrong, args.out))
    print("frames %s identical pixel for pixel" % kept)


def test_realtime(args):
    part = "KORVALIN.003"
    frames = os.path.join(args.out, "native-" + part)
    shutil.rmtree(frames, ignore_errors=True)
    subprocess.run(["./korvalin-pc", "--frames", frames, "./" + part], cwd=args.show, check=True,
                   stdout=subprocess.DEVNULL)
    native = subprocess.run([args.hashes, frames], capture_output=True, text=True, check=True).stdout.split()
    page = run_page(args.web, "run=%s&hashes" % part)["hashes"]
    same = sum(1 for a, b in zip(page, native) if a == b)
    print("%s in real time: %d of %d frames identical (the page showed %d)" % (part, same, len(native), len(page)))
    if page != native:
        fail("the page's real-time frames differ from --frames")


def hold_card(args, server, b, scale, name):
    """The page held on the title card in `scale`: a screenshot of it in
    out/NAME.png, the canvas's box in it, and the frame in out/NAME-frame.png."""
    b.open(server.url + "index.html?test&scale=%s&hold=%d&keep=%d" % (scale, CARD, CARD))
    b.wait_for("window.korvalin.result.held")
    full = os.path.join(args.out, name + ".png")
    box = screen_shot(b, full, "window.korvalin.result.painted === shownNumber")
    kept = os.path.join(args.out, name + "-frame.png")
    with open(kept, "wb") as f:
        f.write(base64.b64decode(b.evaluate("window.korvalin.result.kept[%d]" % CARD).split(",", 1)[1]))
    return full, box, kept


def screen_shot(b, path, drawn):
    """A screenshot of the page once `drawn` holds (what the picture's worker
    has drawn, as korvalin.result says) and two animation frames more, in
    `path`; the screen's box in it."""
    b.wait_for(drawn)
    b.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
    b.screenshot(path)
    return b.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                      " return [r.x, r.y, r.width, r.height]; })()")


def test_screenshot(args):
    server = browser.Server(args.web)
    b = browser.Browser(480, 360)
    downloads = tempfile.mkdtemp(prefix="korvalin-download-")
    try:
        full, box, kept = hold_card(args, server, b, "sharp", "page-card")
        f12 = saved_by(b, os.path.join(downloads, "f12"), lambda: press(b, "F12"))
        button = saved_by(b, os.path.join(downloads, "button"), lambda: tap(b, "#shot"))
        sizes = b.evaluate("window.korvalin.result.shots.map(s => s.size)")
        for name, path in f12.items():
            shutil.copy(path, os.path.join(args.out, "page-shot-" + name))
        check_shot(args, f12, kept)
        if sorted(map(file_bytes, f12.values())) != sorted(map(file_bytes, button.values())):
            fail("the Screenshot button saved other files than F12: %s, %s" % (sorted(f12), sorted(button)))
    finally:
        b.close()
        server.close()
        shutil.rmtree(downloads)
    print("F12 and the Screenshot button each saved %s (%s bytes)" % (" and ".join(sorted(f12)), sizes[:2]))
    check_golden(args, canvas_of(full, box), "page-card-sharp")


def tap(b, selector):
    """A click on the middle of the element `selector` names."""
    x, y = b.evaluate("(r => [r.x + r.width / 2, r.y + r.height / 2])(document.querySelector('%s')"
                      ".getBoundingClientRect())" % selector)
    for kind in ["mousePressed", "mouseReleased"]:
        b.call("Input.dispatchMouseEvent", session=True, type=kind, x=x, y=y, button="left", clickCount=1)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def saved_by(b, folder, act):
    """The two PNGs `act` downloads, into a new `folder`: {name: path}."""
    os.makedirs(folder)
    b.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=folder)
    act()
    done = lambda: [n for n in os.listdir(folder) if n.endswith(".png")]
    for _ in range(200):
        if len(done()) >= 2:
            break
        time.sleep(0.05)
    time.sleep(0.3)  # and nothing more
    if len(os.listdir(folder)) != 2 or len(done()) != 2:
        fail("a screenshot downloaded %s, not two PNGs (the page made %s)" %
             (sorted(os.listdir(folder)), b.evaluate("JSON.stringify(window.korvalin.result.shots)")))
    return {n: os.path.join(folder, n) for n in done()}


def check_shot(args, files, kept):
    """The screenshot of frame CARD is what native F12 saves: the 320x200
    screen, its palette, pixels and pHYs those of korvalin-pc's own PNG of
    that frame, and a 1600x1200 copy of it in exact 5x6 blocks."""
    native = os.path.join(args.out, "shot-native")
    shutil.rmtree(native, ignore_errors=True)
    subprocess.run(["./korvalin-pc", "--frames", native, "--start-at", "%df" % CARD, "--end-at", "%df" % CARD],
                   cwd=args.show, check=True, stdout=subprocess.DEVNULL)
    native = os.path.join(native, "%06d.png" % CARD)
    stem = r"[A-Z0-9.]+-\d{8}-\d{6}-%d" % CARD
    raw = next((p for n, p in files.items() if re.fullmatch(stem + r"\.png", n)), None)
    big = next((p for n, p in files.items() if re.fullmatch(stem + r"-1600x1200\.png", n)), None)
    if not raw or not big or os.path.basename(big) != os.path.basename(raw)[:-4] + "-1600x1200.png":
        fail("the screenshot's files are %s, not named as korvalin-pc names them "
             "(owner-date-time-frame.png and ...-1600x1200.png)" % sorted(files))
    mine, theirs = dict(png.chunks(raw)), dict(png.chunks(native))
    for kind in [b"IHDR", b"PLTE", b"pHYs"]:
        if kind not in mine or mine[kind] != theirs.get(kind):
            fail("the screenshot's %s is %r, korvalin-pc's %r" % (kind.decode(), mine.get(kind), theirs.get(kind)))
    w, h, rgb = png.read(raw)
    if png.read(native) != (w, h, rgb) or png.read(kept)[2] != rgb:
        fail("the screenshot's pixels are not korvalin-pc's frame %d (%s)" % (CARD, native))
    bw, bh, brgb = png.read(big)
    blocks = b"".join(b"".join(rgb[(y // 6 * w + x // 5) * 3:(y // 6 * w + x // 5) * 3 + 3] for x in range(bw))
                      for y in range(bh))
    if (bw, bh) != (1600, 1200) or brgb != blocks or b"pHYs" in dict(png.chunks(big)):
        fail("the 1600x1200 copy (%dx%d) is not the screen in exact 5x6 blocks" % (bw, bh))


def canvas_of(full, box):
    """The canvas's pixels in a screenshot: (width, height, rgb)."""
    w, h, rgb = png.read(full)
    x0, y0, cw, ch = (int(v) for v in box)
    return cw, ch, b"".join(rgb[((y0 + y) * w + x0) * 3:((y0 + y) * w + x0 + cw) * 3] for y in range(ch))


def check_golden(args, actual, name):
    """The canvas against golden/NAME.png, within 2 a channel (the browser's
    colour path); KORVALIN_UPDATE_GOLDEN=1 rewrites it."""
    golden = os.path.join(args.golden, name + ".png")
    if os.environ.get("KORVALIN_UPDATE_GOLDEN") == "1":
        os.makedirs(args.golden, exist_ok=True)
        png.write(golden, *actual)
        return
    if not os.path.exists(golden):
        fail("no golden image %s" % golden)
    png.write(os.path.join(args.out, name + "_actual.png"), *actual)
    expected = png.read(golden)
    if expected[:2] != actual[:2]:
        fail("the page's canvas is %dx%d, the golden image %dx%d" % (actual[:2] + expected[:2]))
    wrong = png.compare(actual, expected, os.path.join(args.out, name + "_diff.png"), tolerance=2)
    if wrong:
        fail("%d pixels of the page's screenshot differ from %s (see %s)" % (wrong, golden, args.out))
    print("the page's canvas (%dx%d) is the golden image %s" % (actual[0], actual[1], golden))


def test_crt(args):
    """The CRT look on the card at two sizes: the canvas is what the native
    painter draws at its size (the look tool), and the smaller a golden image."""
    for width, height in [(640, 520), (1280, 1040)]:
        server = browser.Server(args.web)
        b = browser.Browser(width, height)
        try:
            full, box, kept = hold_card(args, server, b, "crt", "page-card-crt-%d" % width)
        finally:
            b.close()
            server.close()
        actual = canvas_of(full, box)
        native = os.path.join(args.out, "page-card-crt-%d-native.png" % width)
        subprocess.run([args.look, kept, "crt", "%dx%d" % actual[:2], native], check=True)
        wrong = png.compare(actual, png.read(native), os.path.join(args.out, "page-card-crt-%d_diff.png" % width),
                            tolerance=2)
        if wrong:
            fail("%d pixels of the page's CRT look (%dx%d) differ from the window's %s" % (wrong, *actual[:2], native))
        print("the page's CRT look (%dx%d) is the window's" % actual[:2])
        if width == 640:
            check_golden(args, actual, "page-card-crt")


def test_partial(args):
    """The point cloud in real time, drawn frame by frame only where it
    changed, then paused: the canvas is what one whole redraw gives."""
    server = browser.Server(args.web)
    paints = "window.korvalin.result.paints"
    failed = []
    try:
        for scale in ["sharp", "integer", "stretch", "crt"]:
            b = browser.Browser(1000, 700)
            paths = [os.path.join(args.out, "page-partial-%s-%s.png" % (scale, name)) for name in ["drawn", "whole"]]
            try:
                b.open(server.url + "index.html?run=KORVALIN.004&scale=" + scale)
                b.wait_for("window.korvalin.result.shown > 150")
                b.evaluate("pause()")
                box = screen_shot(b, paths[0], "window.korvalin.result.painted === shownNumber")
                before = b.evaluate(paints)
                b.evaluate("repaint()")
                screen_shot(b, paths[1], "%s > %d" % (paints, before))
            finally:
                b.close()
            for path in paths:
                png.write(path, *canvas_of(path, box))
            wrong = png.compare(png.read(paths[0]), png.read(paths[1]),
                                os.path.join(args.out, "page-partial-%s_diff.png" % scale), tolerance=0)
            if wrong:
                failed.append("%s: %d pixels drawn only where frames changed differ from a whole redraw (see %s)" %
                              (scale, wrong, paths[0]))
            else:
                print("%s: the canvas drawn where frames changed is the whole redraw" % scale)
    finally:
        server.close()
    if failed:
        fail("; ".join(failed))


def test_bad_input(args):
    folder = tempfile.mkdtemp(prefix="korvalin-web-")
    try:
        shutil.copytree(args.web, folder, dirs_exist_ok=True)
        os.remove(os.path.join(folder, "KORVALIN.006.wasm"))
        with open(os.path.join(folder, "KORVALIN.002.wasm"), "wb") as f:
            f.write(b"\0asm not really")
        shutil.copy(os.path.join(args.guests, "nest_guest.wasm"), os.path.join(folder, "KORVALIN.003.wasm"))
        shutil.copy(os.path.join(args.guests, "trap_guest.wasm"), os.path.join(folder, "KORVALIN.004.wasm"))
        with open(os.path.join(folder, "KORVALIN.007.wasm"), "wb") as f:
            f.write(b"\0asm\1\0\0\0")  # a module, but empty
        result = run_page(folder, "test")
    finally:
        shutil.rmtree(folder)
    said = "\n".join(result["messages"])
    print(said)
    for expected in ["KORVALIN.002 skipped: KORVALIN.002.wasm is not a program",
                     "KORVALIN.003 skipped: programs nested 16 deep", "KORVALIN.004 stopped with an error: ",
                     "nodir/x skipped: nodir/x: path not found", "KORVALIN.006 skipped: KORVALIN.006.wasm is missing",
                     "KORVALIN.007 skipped: not a program of this show (no _initialize)",
                     "The show has ended."]:
        if expected not in said:
            fail("the page did not say '%s'" % expected)
    if result["status"] != 0:
        fail("the show ended with status %s" % result["status"])
    played = [e["program"] for e in result["log"] if e["event"] == "start"]
    if played != ["KORVALIN", "KORVALIN.001"] + ["KORVALIN.003"] * 15 + ["KORVALIN.004", "KORVALIN.005"]:
        fail("the programs started were %s" % played)

    result = run_page(args.web, "test", before="delete window.WebAssembly;")
    if result["messages"] != ["This browser cannot run WebAssembly, so it cannot play the show."]:
        fail("without WebAssembly the page said %s" % result["messages"])

    # Without one of its scripts the page says which, in plain words.
    for script in ["program.js", "timeline.js", "korvalin.js"]:
        said = page_without(args, script)
        print("without %s: %s" % (script, said))
        if "Cannot start the show: %s is missing" % script not in said or "undefined" in said:
            fail("without %s the page said %r" % (script, said))


def page_without(args, name):
    """What the page of a folder without `name` says on its messages line."""
    folder = tempfile.mkdtemp(prefix="korvalin-web-")
    shutil.copytree(args.web, folder, dirs_exist_ok=True)
    os.remove(os.path.join(folder, name))
    server = browser.Server(folder)
    b = browser.Browser(640, 480)
    try:
        b.open(server.url + "index.html")
        try:
            b.wait_for("document.querySelector('#messages p')", 10000)
        except RuntimeError:
            return "(nothing)"
        time.sleep(0.5)  # and whatever follows it
        return b.evaluate("document.getElementById('messages').innerText")
    finally:
        b.close()
        server.close()
        shutil.rmtree(folder)


def test_integer(args):
    server = browser.Server(args.web)
    b = browser.Browser(2560, 1440)
    try:
        full, box, kept = hold_card(args, server, b, "integer", "page-card-integer")
    finally:
        b.close()
        server.close()
    w, h, rgb = png.read(full)
    x0, y0, cw, ch = (int(v) for v in box)
    # The native window's factors for 2560 x 1200..2399: 5 x 6, exactly 4:3
    # (the tallest blocks that fit, 6 x 7 at 1400, would be 3 % too wide).
    kx, ky = 5, 6
    if not 1200 <= ch < 2400 or cw != 2560:
        fail("the canvas is %dx%d, not 2560 x 1200..2399" % (cw, ch))
    left, top = x0 + (cw - 320 * kx) // 2, y0 + (ch - 200 * ky) // 2
    fw, fh, frgb = png.read(kept)
    wrong = 0
    for y in range(y0, y0 + ch):
        for x in range(x0, x0 + cw, 3):
            sx, sy = (x - left) // kx, (y - top) // ky
            want = frgb[(sy * fw + sx) * 3:(sy * fw + sx) * 3 + 3] if 0 <= sx < fw and 0 <= sy < fh else b"\0\0\0"
            got = rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]
            if any(abs(a - b) > 2 for a, b in zip(got, want)):
                wrong += 1
    if wrong:
        fail("%d pixels of the page's canvas (%dx%d) are not the card in %dx%d blocks at %d,%d (see %s)"
             % (wrong, cw, ch, kx, ky, left - x0, top - y0, full))
    print("the page's canvas (%dx%d) holds the card in %dx%d blocks at %d,%d" % (cw, ch, kx, ky, left - x0, top - y0))


def test_controls(args):
    server = browser.Server(args.web)
    b = browser.Browser(640, 480)
    shown = lambda: b.evaluate("window.korvalin.result.shown")

    def key(k, code, vk):
        for kind in ["keyDown", "keyUp"]:
            b.call("Input.dispatchKeyEvent", session=True, type=kind, key=k, code=code, windowsVirtualKeyCode=vk)

    def visibility(state):
        b.evaluate("Object.defineProperty(document, 'visibilityState', {value: '%s', configurable: true});"
                   " document.dispatchEvent(new Event('visibilitychange'))" % state)

    try:
        b.open(server.url + "index.html")
        b.wait_for("window.korvalin.result.shown > 35")
        visibility("hidden")
        hidden = shown()
        time.sleep(2)
        if shown() != hidden:
            fail("a hidden tab went on playing: %d frames" % (shown() - hidden))
        visibility("visible")
        time.sleep(0.5)
        if shown() - hidden > 100:  # 2 s of retraces would be 140
            fail("the show fast-forwarded after the tab came back: %d frames in 0.5 s" % (shown() - hidden))
        if shown() == hidden:
            fail("the show did not go on after the tab came back")

        key(" ", "Space", 32)
        paused = shown()
        time.sleep(0.5)
        key(".", "Period", 190)
        b.wait_for("window.korvalin.result.shown > %d" % paused, 5000)
        time.sleep(0.3)
        if shown() != paused + 1:
            fail("one step while paused showed %d frames" % (shown() - paused))
        for _ in range(3):  # asked for ahead, as natively: each is a retrace
            key(".", "Period", 190)
        b.wait_for("window.korvalin.result.shown >= %d" % (paused + 4), 5000)
        time.sleep(0.3)
        if shown() != paused + 4:
            fail("three steps while paused showed %d frames" % (shown() - paused - 1))
        key(" ", "Space", 32)
        b.wait_for("window.korvalin.result.shown > %d" % (paused + 35), 5000)

        key("n", "KeyN", 78)
        b.wait_for("window.korvalin.result.log.some(e => e.program === 'KORVALIN.001' && e.event === 'end')", 5000)
        b.wait_for("window.korvalin.result.log.some(e => e.program === 'KORVALIN.002' && e.event === 'start')", 5000)

        # 1000 presses at once while paused: 1000 steps, as the native window
        # queues them (KORVALIN.002 is longer than 1000 retraces).
        key(" ", "Space", 32)
        time.sleep(0.3)
        paused = shown()
        b.evaluate("for (let i = 0; i < 1000; i++)"
                   " document.dispatchEvent(new KeyboardEvent('keydown', {key: '.'}))")
        try:
            b.wait_for("window.korvalin.result.shown >= %d" % (paused + 1000), 60000)
        except RuntimeError:
            pass
        time.sleep(0.5)
        if shown() != paused + 1000:
            fail("1000 steps at once while paused showed %d frames" % (shown() - paused))

        # n on a part run on its own ends the show, as natively.
        b.open(server.url + "index.html?run=KORVALIN.004")
        b.wait_for("window.korvalin.result.shown > 35")
        key("n", "KeyN", 78)
        b.wait_for("window.korvalin.result.ended", 5000)
        if b.evaluate("window.korvalin.result.status") != 0:
            fail("n on a part run on its own: status %s" % b.evaluate("window.korvalin.result.status"))
    finally:
        b.close()
        server.close()
    print("hidden, pause, step and next part behave")


def test_hang(args):
    folder = tempfile.mkdtemp(prefix="korvalin-web-")
    shutil.copytree(args.web, folder, dirs_exist_ok=True)
    shutil.copy(os.path.join(args.guests, "hang_guest.wasm"), os.path.join(folder, "KORVALIN.001.wasm"))
    server = browser.Server(folder)
    b = browser.Browser(640, 480)
    try:
        b.open(server.url + "index.html?test")
        b.wait_for("window.korvalin.result.log.some(e => e.program === 'KORVALIN.001' && e.event === 'start')")
        time.sleep(1)
        if b.evaluate("window.korvalin.result.ended"):
            fail("the show ended while its part computed")
        for kind in ["keyDown", "keyUp"]:  # the page still takes keys
            b.call("Input.dispatchKeyEvent", session=True, type=kind, key="n", code="KeyN", windowsVirtualKeyCode=78)
        result = b.evaluate("window.korvalin.ended", timeout_ms=60000)
    finally:
        b.close()
        server.close()
        shutil.rmtree(folder)
    played = [e["program"] for e in result["log"] if e["event"] == "start"]
    print(result["messages"])
    if "KORVALIN.001 ended while it ran" not in result["messages"] or result["status"] != 0:
        fail("the page said %s, status %s" % (result["messages"], result["status"]))
    if played != ["KORVALIN"] + show_facts(args, "files"):
        fail("the programs started were %s" % played)


def key(b, k, code, vk):
    for kind in ["keyDown", "keyUp"]:
        b.call("Input.dispatchKeyEvent", session=True, type=kind, key=k, code=code, windowsVirtualKeyCode=vk)


KEYS = {" ": ("Space", 32), ".": ("Period", 190), ",": ("Comma", 188), "[": ("BracketLeft", 219),
        "]": ("BracketRight", 221), "n": ("KeyN", 78), "ArrowLeft": ("ArrowLeft", 37),
        "ArrowRight": ("ArrowRight", 39), "Home": ("Home", 36)}


def press(b, name):
    """A key as the command table names it for the page: KeyboardEvent.key,
    "Alt+" or "Ctrl+" before it when held."""
    modifiers, k = 0, name
    for word, bit in [("Alt+", 1), ("Ctrl+", 2)]:
        if k.startswith(word) and len(k) > len(word):
            modifiers, k = modifiers | bit, k[len(word):]
    code, vk = KEYS.get(k, (None, None))
    for kind in ["keyDown", "keyUp"]:
        b.call("Input.dispatchKeyEvent", session=True, type=kind, key=k, modifiers=modifiers,
               **({"code": code, "windowsVirtualKeyCode": vk} if code else {}))


def table_keys(b):
    """The command table as the page has it (host.wasm): {command: [its page keys]}."""
    return dict(b.evaluate("""(() => { const rows = [];
      for (let c = 1, name; (name = commandName(c)) !== null; c++) {
        const keys = [];
        for (let i = 0, at; (at = host.korvalin_command_key(c, i)); i++) keys.push(cString(host.memory, at));
        rows.push([name, keys]);
      }
      return rows; })()"""))


def spans(args):
    """The show's spans from show_facts: (first, last, title)."""
    rows = subprocess.run([args.facts], capture_output=True, text=True, check=True).stdout.splitlines()[1:]
    return [(int(r.split()[0]), int(r.split()[1]), r.split(None, 4)[4]) for r in rows]


def when(args, text):
    """The frame show_facts says WHEN `text` means."""
    return int(subprocess.run([args.facts, "when", text], capture_output=True, text=True, check=True).stdout)


class Page:
    """The page in real time with hashes, and its seeks as it shows them."""

    def __init__(self, args, fragment, width=1280, height=800, query="hashes"):
        self.server = browser.Server(args.web)
        self.b = browser.Browser(width, height)
        self.b.open(self.server.url + "index.html?%s#t=%s" % (query, fragment))
        self.b.wait_for("window.korvalin.result.seeks.length > 0")

    def seeks(self):
        return self.b.evaluate("window.korvalin.result.seeks.length")

    def after(self, act, step=False):
        """The frame `act`'s seek (or step) shows: [frame, hash]."""
        before = self.b.evaluate("window.korvalin.result.shown")
        seeks = self.seeks()
        act()
        if step:
            self.b.wait_for("window.korvalin.result.shown > %d" % before, 20000)
            self.b.evaluate("new Promise(r => setTimeout(r, 50))")
            return self.b.evaluate("[shownNumber, window.korvalin.result.shownHash]")
        self.b.wait_for("window.korvalin.result.seeks.length > %d" % seeks, 20000)
        return self.b.evaluate("(s => [s.number, s.hash])(window.korvalin.result.seeks.at(-1))")

    def close(self):
        self.b.close()
        self.server.close()


def check_frame(native, what, got, want):
    n, h = got
    if n != want or h != native[want]:
        fail("%s showed frame %d (hash %s), not frame %d (hash %s)" % (what, n, h, want, native[want]))
    print("%-34s frame %d, the show's own" % (what, n))


def five_seconds(frame, way):
    """The frame 5 s of show time from `frame`'s start, kept on the show."""
    from fractions import Fraction
    period = Fraction(800 * 449, 25_175_000)
    us = -(-frame * period * 1_000_000 // 1) + way * 5_000_000
    return max(0, int(us / 1_000_000 / period))


def test_seeks(args):
    _, native = native_frames(args, os.path.join(args.out, "seeks"))
    table = spans(args)
    last = len(native) - 1
    targets = [("the first frame", 0), ("the last frame", last)]
    for first, end, title in table:
        where = "a launcher pause" if "(pause)" in title else title
        targets.append(("%s, in its middle" % where, (first + end) // 2))
    page = Page(args, "%df" % targets[0][1])
    b = page.b
    try:
        keys = table_keys(b)
        press(b, keys["pause"][0])  # paused: the frame a seek shows stays on screen
        check_frame(native, "#t=%df" % targets[0][1],
                    b.evaluate("(s => [s.number, s.hash])(window.korvalin.result.seeks[0])"), targets[0][1])
        for what, n in targets[1:]:
            check_frame(native, what, page.after(lambda: b.evaluate("location.hash = '#t=%df'" % n)), n)
        for first, _, title in table[1:]:
            page.after(lambda: b.evaluate("location.hash = '#t=%df'" % first))
            check_frame(native, ", from the first frame of " + title.split(" (")[0],
                        page.after(lambda: press(b, keys["back_step"][0])), first - 1)
        table_keys_move(page, native, table, keys)
        drag(page, native)
        ended(page, native, last)
    finally:
        page.close()


def table_keys_move(page, native, table, keys):
    """Every key of every row of the command table, as the page has it, does
    what its command does: each seek shows the show's own frame where the
    command goes, step one on, the speeds halve and double between 1/8 and 4,
    full screen comes and goes (the screenshot's F12 is test_screenshot's)."""
    b = page.b
    at = 5000
    page.after(lambda: b.evaluate("location.hash = '#t=%df'" % at))
    seeks = {"forward": lambda n: five_seconds(n, 1), "back": lambda n: five_seconds(n, -1),
             "back_step": lambda n: n - 1, "to_start": lambda n: 0,
             "next_part": lambda n: next(f for f, _, t in table if f > n and "(pause)" not in t)}
    others = {"pause", "step", "slower", "faster", "fullscreen", "leave", "quit", "screenshot"}
    if set(keys) - set(seeks) - others:
        fail("no case here says what the page does for %s of the command table" % sorted(set(keys) - set(seeks) - others))
    for name, ks in keys.items():
        for k in ks if name in seeks else []:
            at = seeks[name](at)
            check_frame(native, "%s (key %s)" % (name, k), page.after(lambda: press(b, k)), at)
    for k in keys["step"]:
        at += 1
        check_frame(native, "step (key %s)" % k, page.after(lambda: press(b, k), step=True), at)
    seeks_before = page.seeks()
    for k in keys["back"] + keys["to_start"]:
        press(b, "Ctrl+" + k)  # the browser's: no row names the key with Ctrl
    time.sleep(0.3)
    if page.seeks() != seeks_before or b.evaluate("shownNumber") != at:
        fail("a seek key held with Ctrl moved the page to frame %d" % b.evaluate("shownNumber"))
    for name, times, rate, text in [("slower", 1, 0.5, "1/2×"), ("slower", 4, 0.125, "1/8×"), ("faster", 8, 4, "4×"),
                                    ("slower", 2, 1, "1×")]:
        for i in range(times):
            press(b, keys[name][i % len(keys[name])])
        got = b.evaluate("[clock.rate, document.getElementById('status').textContent]")
        if got[0] != rate or not got[1].endswith(" · " + text):
            fail("after %s x%d the speed is %s and the status line says %r, not %s" % (name, times, got[0], got[1], text))
    print("slower and faster (keys %s, %s) halve and double the speed between 1/8 and 4, the status line says it" %
          (keys["slower"], keys["faster"]))
    for on in keys["fullscreen"]:
        for off in keys["leave"] + keys["quit"]:
            for k, want in [(on, True), (off, False)]:
                press(b, k)
                b.wait_for("!!document.fullscreenElement === %s" % ("true" if want else "false"), 5000)
    print("full screen (keys %s) comes, and goes by %s" % (keys["fullscreen"], keys["leave"] + keys["quit"]))


def drag(page, native):
    """A drag on the bar shows frames under the pointer as it moves, and ends on the one under it."""
    b = page.b
    x, y, w, _ = b.evaluate("(() => { const r = document.getElementById('track').getBoundingClientRect();"
                            " return [r.x, r.y + r.height / 2, r.width, r.height]; })()")
    mouse = lambda kind, at: b.call("Input.dispatchMouseEvent", session=True, type=kind, x=at, y=y, button="left",
                                    clickCount=1 if kind != "mouseMoved" else 0)
    seeks = page.seeks()
    mouse("mousePressed", x + w * 0.30)
    for i in range(1, 21):
        mouse("mouseMoved", x + w * (0.30 + 0.01 * i))
        time.sleep(0.05)
    mouse("mouseReleased", x + w * 0.50)
    b.wait_for("!document.body.classList.contains('seeking')", 20000)
    shown = b.evaluate("window.korvalin.result.seeks").__getitem__(slice(seeks, None))
    end = int((x + w * 0.50 - x) / w * len(native))
    for s in shown:
        if s["hash"] != native[s["number"]]:
            fail("the drag showed frame %d unlike the show's" % s["number"])
    if len(shown) < 2 or abs(shown[-1]["number"] - end) > 1:
        fail("the drag showed %s, ending not at frame %d" % ([s["number"] for s in shown], end))
    print("a drag on the bar showed %d frames on the way, each the show's own, and ended on frame %d" %
          (len(shown), shown[-1]["number"]))


def ended(page, native, last):
    b = page.b
    page.after(lambda: b.evaluate("location.hash = '#t=%df'" % (last - 3)))
    press(b, table_keys(b)["pause"][0])
    b.wait_for("window.korvalin.result.ended", 20000)
    said = b.evaluate("[...document.querySelectorAll('#messages p')].map(p => p.textContent).join('|')")
    if "The show has ended. Play again" not in said:
        fail("at its end the page said %r" % said)
    if b.evaluate("shownNumber") != last:
        fail("the page went from the show's last frame to %d at its end" % b.evaluate("shownNumber"))
    check_frame(native, "Play again", page.after(
        lambda: b.evaluate("document.querySelector('#messages p button').click()")), 0)


def test_fragments(args):
    _, native = native_frames(args, os.path.join(args.out, "fragments"))
    for text in ["57.1", "0:57.1", "4000f", "cube", "npt:45.6"]:
        page = Page(args, text, query="hashes")
        try:
            got = page.b.evaluate("[window.korvalin.result.seeks[0].number, window.korvalin.result.seeks[0].hash]")
        finally:
            page.close()
        check_frame(native, "#t=" + text, got, when(args, text.replace("npt:", "")))
    first, end = when(args, "40"), when(args, "50")
    page = Page(args, "40,50", query="hashes&speed=4")
    try:
        page.b.wait_for("document.body.classList.contains('paused')", 20000)
        page.b.evaluate("new Promise(r => setTimeout(r, 300))")
        got = page.b.evaluate("[shownNumber, window.korvalin.result.shownHash, window.korvalin.result.seeks[0].number]")
    finally:
        page.close()
    if got[2] != first:
        fail("#t=40,50 began at frame %d, not %d" % (got[2], first))
    check_frame(native, "#t=40,50 at 4x, where it stopped", got[:2], end)


def test_phone(args):
    controls = "#track, #timeline button, #timeline select, #bar button, #bar select, #about, #time, #part"
    for w, h in [(390, 844), (844, 390)]:
        page = Page(args, "5000f", w, h)
        b = page.b
        try:
            b.size(w, h, mobile=True, scale=2)
            press(b, " ")
            b.evaluate("new Promise(r => setTimeout(r, 300))")
            shot = os.path.join(args.out, "page-phone-%dx%d.png" % (w, h))
            b.screenshot(shot)
            boxes = b.evaluate("[...document.querySelectorAll('%s')].map(e => { const r = e.getBoundingClientRect();"
                               " return [e.id || e.textContent, r.left, r.top, r.right, r.bottom]; })" % controls)
            canvas = b.evaluate("document.getElementById('screen').getBoundingClientRect().height")
            place = b.evaluate("(() => { const t = document.getElementById('track').getBoundingClientRect(),"
                               " m = document.getElementById('moment').getBoundingClientRect();"
                               " return (m.left + m.width / 2 - t.left) / t.width; })()")
        finally:
            page.close()
        outside = [x for x in boxes if x[1] < 0 or x[2] < 0 or x[3] > w or x[4] > h or x[3] <= x[1] or x[4] <= x[2]]
        if outside:
            fail("at %dx%d these are not inside the page: %s (see %s)" % (w, h, outside, shot))
        expected = 5000.5 / int(show_facts(args, "frames")[0])
        if abs(place - expected) > 0.005:
            fail("at %dx%d the moment is at %.3f of the bar, not frame 5000's %.3f (see %s)"
                 % (w, h, place, expected, shot))
        if canvas < h / 3:
            fail("at %dx%d the picture is %d pixels high, under a third of the page (see %s)" % (w, h, canvas, shot))
        print("at %dx%d all %d controls are inside the page, the picture %d high (%s)" % (w, h, len(boxes), canvas, shot))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("test", choices=["frames", "realtime", "screenshot", "crt", "integer", "controls", "bad_input",
                                    "hang", "seeks", "fragments", "phone", "partial"])
    for name in ["web", "show", "hashes", "facts", "look", "guests", "golden", "out"]:
        p.add_argument("--" + name)
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if not os.path.exists(os.path.join(args.web, "index.html")):
        fail("no page in %s: make web builds it" % args.web)
    {"frames": test_frames, "realtime": test_realtime, "screenshot": test_screenshot, "crt": test_crt,
     "controls": test_controls, "bad_input": test_bad_input, "hang": test_hang, "integer": test_integer,
     "seeks": test_seeks, "fragments": test_fragments, "phone": test_phone,
     "partial": test_partial}[args.test](args)


main()
