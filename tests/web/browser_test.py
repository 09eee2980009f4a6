#!/usr/bin/env python3
"""The browser build in a real browser: Debian's Chromium, headless, driven through the DevTools protocol
(devtools.py, standard library only). The page is served from the built folder on a free port of this machine;
keys are real key events and touches real touch events; the screen is read back from the canvas and compared
with the golden frames, or with frames composed from the font atlas and the golden gradient where a run's time
makes a frame unique. run-web-tests.sh builds the folder and sets the environment.

The cases run in order (the first tab is kept by the ones that follow); every case runs, and the run fails
if any did."""
import base64
import http.server
import json
import os
import re
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, DevToolsError  # noqa: E402

SITE = os.environ.get("TOVELMI_WEB_SITE", "")
ATLAS = os.environ.get("TOVELMI_WEB_ATLAS", "")
GOLDEN = os.environ.get("TOVELMI_GOLDEN_DIR", "")
OUTPUT = os.environ.get("TOVELMI_TEST_OUTPUT_DIR", tempfile.gettempdir())
DOCS = os.environ.get("TOVELMI_DOCS_DIR", "")
CHROMIUM = os.environ.get("TOVELMI_CHROMIUM", "chromium")

W, H = 256, 64
NEEDED_DIGITS = 139
# A plain-http name other than localhost: not a secure context, so no Web Locks and no service worker.
LAN_HOST = "tovelmi-lan.test"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def equal(actual, expected, message=""):
    if actual != expected:
        raise Failure(f"{message}: {actual!r} != {expected!r}" if message else f"{actual!r} != {expected!r}")


# ---------------------------------------------------------------------------------------------------------
# The static server: the built folder, plus an empty page of the same origin for preparing and reading
# IndexedDB while the game is not loaded. It counts what it serves and can be switched off (offline).
TYPES = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".wav": "audio/wav",
         ".png": "image/png", ".webmanifest": "application/manifest+json", ".json": "application/json"}


class Site:
    def __init__(self):
        self.online = True
        self.served = []  # (path, bytes)
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
                if not site.online:
                    self.send_response(503)
                    self.end_headers()
                    return
                if name == "/blank.html":
                    body = b"<!DOCTYPE html><title>blank</title>"
                    kind = "text/html"
                else:
                    file = os.path.normpath(os.path.join(SITE, (name if name != "/" else "/index.html").lstrip("/")))
                    if not file.startswith(os.path.abspath(SITE)) or not os.path.isfile(file):
                        site.served.append((name, 0, 404))
                        self.send_response(404)
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    with open(file, "rb") as f:
                        body = f.read()
                    kind = TYPES.get(os.path.splitext(file)[1], "application/octet-stream")
                site.served.append((name, len(body), 200))
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.lan_origin = f"http://{LAN_HOST}:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


# Counts what runs on the page's event loop, before any of the page's own scripts: timer and animation
# frame callbacks, canvas presentations (and the rows they cover) and Web Audio starts.
INSTRUMENT = r"""
(() => {
  const counts = { timers: 0, frames: 0, presents: 0, presentedRows: 0, soundStarts: 0 };
  window.__counts = counts;
  const wrapTimer = (name) => {
    const original = window[name];
    window[name] = function (callback, ...rest) {
      if (typeof callback !== 'function') return original.call(window, callback, ...rest);
      return original.call(window, function (...args) {
        counts.timers++;
        return callback.apply(this, args);
      }, ...rest);
    };
  };
  wrapTimer('setTimeout');
  wrapTimer('setInterval');
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) => raf.call(window, (t) => {
    counts.frames++;
    callback(t);
  });
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    counts.presents++;
    counts.presentedRows += args.length >= 7 ? args[6] : args[0].height;
    return put.apply(this, args);
  };
  if (typeof AudioBufferSourceNode === 'function') {
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      counts.soundStarts++;
      return start.apply(this, args);
    };
  }
  // A base64 of the canvas's RGBA bytes, for reading the screen quickly.
  window.__frame = () => {
    const canvas = document.getElementById('screen');
    if (!canvas) return '';
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  };
})();
"""

WITHOUT_AUDIO = "delete window.AudioContext; delete window.webkitAudioContext;"
WITHOUT_LOCKS = "Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined });"


def open_page(browser, context=None, width=1100, height=500, without_audio=False, scripts=()):
    extra = [INSTRUMENT] + ([WITHOUT_AUDIO] if without_audio else []) + list(scripts)
    return browser.new_page(context, width, height, extra)


def start_game(page, origin):
    page.goto(f"{origin}/index.html")
    page.wait_for("typeof TovelmiWeb === 'object' && (TovelmiWeb.shownAt !== null || TovelmiWeb.exitCode !== null)")


# ---------------------------------------------------------------------------------------------------------
# Frames: lists of 0xRRGGBB, 256 x 64 unless said otherwise.
def to_pixels(rgba):
    return [(rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2] for i in range(0, len(rgba), 4)]


def canvas_frame(page):
    return to_pixels(base64.b64decode(page.evaluate("window.__frame()")))


def decode_png(page, data):
    """PNG bytes decoded by the browser, without colour conversion: (width, height, pixels)."""
    result = page.evaluate("""(async () => {
        const data = Uint8Array.from(atob(%s), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([data], { type: 'image/png' }),
                                               { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const rgba = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        let text = '';
        for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
        return { width: bitmap.width, height: bitmap.height, pixels: btoa(text) };
    })()""" % json.dumps(base64.b64encode(data).decode()), await_promise=True)
    return result["width"], result["height"], to_pixels(base64.b64decode(result["pixels"]))


def golden(page, name):
    with open(os.path.join(GOLDEN, name + ".png"), "rb") as f:
        width, height, pixels = decode_png(page, f.read())
    equal((width, height), (W, H), f"golden {name}")
    return pixels


def write_png(page, pixels, width, height, path):
    rgba = bytearray()
    for p in pixels:
        rgba += bytes([p >> 16, (p >> 8) & 0xFF, p & 0xFF, 255])
    url = page.evaluate("""(() => {
        const canvas = document.createElement('canvas');
        canvas.width = %d;
        canvas.height = %d;
        const rgba = Uint8ClampedArray.from(atob(%s), (c) => c.charCodeAt(0));
        canvas.getContext('2d').putImageData(new ImageData(rgba, %d, %d), 0, 0);
        return canvas.toDataURL('image/png');
    })()""" % (width, height, json.dumps(base64.b64encode(bytes(rgba)).decode()), width, height))
    with open(path, "wb") as f:
        f.write(base64.b64decode(url.split(",", 1)[1]))


def expect_frame(page, actual, expected, name):
    """Writes both pictures for a person to look at, and fails with the first differing pixel."""
    differing = [k for k in range(W * H) if actual[k] != expected[k]]
    if not differing:
        return
    os.makedirs(OUTPUT, exist_ok=True)
    for suffix, frame in (("actual", actual), ("expected", expected)):
        write_png(page, frame, W, H, os.path.join(OUTPUT, f"web-{name}-{suffix}.png"))
    k = differing[0]
    raise Failure(f"{name}: {len(differing)} pixels differ, the first at ({k % W}, {k // W}): "
                  f"{actual[k]:06x} for {expected[k]:06x} (pictures in {OUTPUT})")


# ---------------------------------------------------------------------------------------------------------
# Reading the screen: glyph cells of the program's font atlas (11 x 17, 16 to a row from character 32),
# compared pixel for pixel over the row's background; texts are right-aligned, read from the last cell.
CELL_W, CELL_H = 11, 17


def load_glyphs():
    with open(ATLAS, "rb") as f:
        data = f.read()
    width = data[12] | (data[13] << 8)
    height = data[14] | (data[15] << 8)
    check(data[16] == 32, "the atlas is a 32-bit TGA")
    top_first = (data[17] & 0x20) != 0
    offset = 18 + data[0]

    def pixel(x, y):
        stored = y if top_first else height - 1 - y
        p = offset + (stored * width + x) * 4
        return (data[p + 2] << 16) | (data[p + 1] << 8) | data[p] if data[p + 3] != 0 else -1

    glyphs = []
    for code in range(32, 127):
        cx = ((code - 32) % 16) * CELL_W
        cy = ((code - 32) // 16) * CELL_H
        glyphs.append((chr(code), [pixel(cx + dx, cy + dy) for dy in range(CELL_H) for dx in range(CELL_W)]))
    return glyphs


GLYPHS = load_glyphs() if ATLAS and os.path.exists(ATLAS) else []
GLYPH_OF = {c: p for c, p in GLYPHS}


def row_backgrounds(frame):
    result = []
    for y in range(H):
        counts = {}
        for p in frame[y * W:(y + 1) * W]:
            counts[p] = counts.get(p, 0) + 1
        result.append(min(counts.items(), key=lambda kv: (-kv[1], kv[0]))[0])
    return result


def read_cell(frame, backgrounds, x, y):
    if x < 0 or y < 0 or x + CELL_W > W or y >= H:
        return None
    rows = min(CELL_H - 1, H - y)
    for char, pixels in GLYPHS:
        match = True
        for dy in range(rows):
            base = (y + dy) * W + x
            background = backgrounds[y + dy]
            row = pixels[dy * CELL_W:(dy + 1) * CELL_W]
            for dx in range(CELL_W):
                g = row[dx]
                if frame[base + dx] != (background if g < 0 else g):
                    match = False
                    break
            if not match:
                break
        if match:
            return char
    return None


def read_text(frame, x, y, max_length, backgrounds):
    text = ""
    cell = x
    while cell >= 0 and len(text) < max_length:
        c = read_cell(frame, backgrounds, cell, y)
        if c is None:
            break
        text = c + text
        cell -= CELL_W
    return text.lstrip()


# Where each screen's texts end (their last cell's left column) and how long they may be.
PLAY_TEXTS = {"problem": (70, 17, 7), "entry": (100, 17, 2), "lastProblem": (70, 0, 7), "lastAnswer": (100, 0, 2),
              "status": (240, 0, 8), "time": (240, 45, 16)}
RESULTS_TEXTS = {"runAccuracy": (240, 0, 24), "clear": (60, 16, 24), "runTime": (240, 16, 24),
                 "recordAccuracy": (240, 32, 24), "newScore": (120, 48, 24), "recordTime": (240, 48, 24)}
TITLE_TEXTS = {"title": (200, 0, 24), "prompt": (245, 32, 24)}


def read_screen(frame, layout):
    backgrounds = row_backgrounds(frame)
    return {name: read_text(frame, x, y, n, backgrounds) for name, (x, y, n) in layout.items()}


def compose_frame(gradient, texts, layout):
    """The gradient's row backgrounds with the texts drawn from the atlas at their places."""
    backgrounds = row_backgrounds(gradient)
    frame = [backgrounds[k // W] for k in range(W * H)]
    for name, (x, y, _) in layout.items():
        text = texts[name]
        for k in range(len(text)):
            pixels = GLYPH_OF[text[len(text) - 1 - k]]
            cx = x - k * CELL_W
            for dy in range(CELL_H):
                for dx in range(CELL_W):
                    g = pixels[dy * CELL_W + dx]
                    px, py = cx + dx, y + dy
                    if g >= 0 and 0 <= px < W and 0 <= py < H:
                        frame[py * W + px] = g
    return frame


def parse_play(texts):
    m = re.fullmatch(r"([1-9]) x ([1-9]) =", texts["problem"])
    s = re.fullmatch(r"(\S+)% (\d+)", texts["status"])
    return {"a": int(m[1]) if m else 0, "b": int(m[2]) if m else 0, "solved": int(s[2]) if s else -1}


def shown_time(ms):
    return f"{ms // 3600000}:{ms % 3600000 // 60000:02d}:{ms % 60000 // 1000:02d}:{ms % 1000 // 10:02d}"


def shown_percent(value):
    return f"{value:.2f}%"


def wait_for(page, predicate, what, timeout=5):
    end = time.time() + timeout
    while True:
        frame = canvas_frame(page)
        result = predicate(frame) if frame else None
        if result:
            return frame, result
        if time.time() > end:
            shown = {"play": read_screen(frame, PLAY_TEXTS), "results": read_screen(frame, RESULTS_TEXTS)} if frame else {}
            raise Failure(f"timed out waiting for {what}; the screen reads {json.dumps(shown)}")
        time.sleep(0.015)


def is_title(frame):
    t = read_screen(frame, TITLE_TEXTS)
    return t["title"] == "Quorvantelisma" and t["prompt"] == "Hit enter key to start."


def is_results(frame):
    return read_screen(frame, RESULTS_TEXTS)["clear"] == "CLEAR!"


def is_records_view(frame):
    return read_screen(frame, RESULTS_TEXTS)["recordAccuracy"].startswith("HI ")


def playing(frame):
    return parse_play(read_screen(frame, PLAY_TEXTS))["a"] != 0


def wait_for_golden(page, name, expected):
    end = time.time() + 5
    while True:
        frame = canvas_frame(page)
        if time.time() > end or frame == expected:
            return expect_frame(page, frame, expected, name)
        time.sleep(0.015)


# ---------------------------------------------------------------------------------------------------------
# The page's kept files as it stores them: IndexedDB ("/records", the file system's own layout) and the
# localStorage mirror.
def stored_file(page, name):
    value = page.evaluate("""new Promise((resolve) => {
        const open = indexedDB.open('/records');
        open.onerror = () => resolve(null);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('FILE_DATA')) {
            db.close();
            resolve(null);
            return;
          }
          const get = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA').get(%s);
          get.onsuccess = () => {
            db.close();
            const entry = get.result;
            if (!entry) return resolve(null);
            const bytes = new Uint8Array(entry.contents.buffer, entry.contents.byteOffset, entry.contents.byteLength);
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            resolve(btoa(text));
          };
          get.onerror = () => resolve(null);
        };
    })""" % json.dumps("/records/" + name), await_promise=True)
    return None if value is None else base64.b64decode(value)


def stored_records(page):
    return stored_file(page, "Save.dat")


def mirrored_file(page, name):
    data = page.evaluate("(() => { const item = JSON.parse(localStorage.getItem(%s)); return item ? item.data : null; })()"
                         % json.dumps("tovelmi:/records/" + name))
    return None if data is None else base64.b64decode(data)


def store_file(page, name, data, timestamp_ms=None):
    """Puts a kept file where the page's file system finds it, as the file system itself stores files."""
    stamp = "new Date()" if timestamp_ms is None else f"new Date({timestamp_ms})"
    page.evaluate("""new Promise((resolve, reject) => {
        const open = indexedDB.open('/records', 21);
        open.onupgradeneeded = () => {
          const store = open.result.createObjectStore('FILE_DATA');
          store.createIndex('timestamp', 'timestamp', { unique: false });
        };
        open.onerror = () => reject(new Error('cannot open IndexedDB'));
        open.onsuccess = () => {
          const db = open.result;
          const transaction = db.transaction(['FILE_DATA'], 'readwrite');
          transaction.objectStore('FILE_DATA').put({ timestamp: %s, mode: 0o100666,
                                                     contents: Uint8Array.from(atob(%s), (c) => c.charCodeAt(0)) }, %s);
          transaction.oncomplete = () => {
            db.close();
            resolve();
          };
          transaction.onerror = () => reject(new Error('cannot store'));
        };
    })""" % (stamp, json.dumps(base64.b64encode(data).decode()), json.dumps("/records/" + name)), await_promise=True)


def store_records(page, data):
    store_file(page, "Save.dat", data)


def report(page):
    """The practice report under the canvas: how often it was set, its summary line and its 81 cells."""
    return page.evaluate("""(() => {
        const box = document.getElementById('report');
        const cells = box ? Array.from(box.querySelectorAll('section.tovelmi-report td.fact')) : [];
        const summary = box ? box.querySelector('section.tovelmi-report p.summary') : null;
        return {
          shown: TovelmiWeb.reportsShown,
          html: box ? box.innerHTML : '',
          summary: summary ? summary.textContent : '',
          cells: cells.map((cell) => ({ first: Number(cell.dataset.first), second: Number(cell.dataset.second),
                                        tries: Number(cell.dataset.tries), text: cell.innerText.replace(/\\s+/g, ' ') })),
        };
    })()""")


def wait_for_report(page, predicate, what, timeout=5):
    end = time.time() + timeout
    while True:
        shown = report(page)
        if predicate(shown):
            return shown
        if time.time() > end:
            raise Failure(f"timed out waiting for {what}; the report: {shown['summary']!r}, set {shown['shown']} times")
        time.sleep(0.015)


def expect_one_try_each(shown):
    """Every fact once, in the table's order: "1 x 1" ... "9 x 9", each solved once with a time."""
    equal(len(shown["cells"]), 81, "cells")
    for k, cell in enumerate(shown["cells"]):
        equal([cell["first"], cell["second"], cell["tries"]], [k // 9 + 1, k % 9 + 1, 1], f"cell {k}")
        check(re.fullmatch(rf"{cell['first']} x {cell['second']} \d+\.\d\d s 1 try, [0-9]+ wrong", cell["text"]),
              f"cell {k}: {cell['text']!r}")


def pad_key(page, code, key, key_code):
    """A key of the numeric pad as the browser reports it with NumLock on (a digit) or off (Home, End...)."""
    for kind in ("keyDown", "keyUp"):
        params = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": key_code, "location": 3}
        if kind == "keyDown" and len(key) == 1:
            params["text"] = key
        page.call("Input.dispatchKeyEvent", **params)


def counts(page):
    return page.evaluate("({ ...window.__counts, at: performance.now() })")


def frames_per_second(page, seconds=2):
    before = counts(page)
    time.sleep(seconds)
    after = counts(page)
    return (after["presents"] - before["presents"]) / ((after["at"] - before["at"]) / 1000)


# ---------------------------------------------------------------------------------------------------------
# The player: reads each problem off the canvas and types its product; now and then first a wrong digit
# and a key that clears the entry, or the digits on the numeric pad. `enter(digit)` types one digit.
def play_run(page, gradient, check_frames, enter=None, clear=None):
    typed = 0
    frame, _ = wait_for(page, playing, "the first problem")
    for n in range(81):
        texts = read_screen(frame, PLAY_TEXTS)
        p = parse_play(texts)
        check(p["a"] != 0, f"problem {n + 1} reads as a problem: {texts}")
        equal(p["solved"], n, "the status counts the solved problems")
        if n in check_frames:
            expect_frame(page, frame, compose_frame(gradient, texts, PLAY_TEXTS), f"play-{n}")
        digits = str(p["a"] * p["b"])
        if n % 7 == 3:
            wrong = (int(digits[-1]) + 1) % 10
            if enter:
                enter(str(wrong))
                clear()
            else:
                page.press(f"Digit{wrong}")
                page.press("KeyQ" if n % 2 else "Backspace")
            typed += 1
        pad = n % 5 == 1
        for d in digits:
            if enter:
                enter(d)
            elif pad:
                pad_key(page, f"Numpad{d}", d, 0x60 + int(d))
            else:
                page.press(f"Digit{d}")
        typed += len(digits)
        frame, _ = wait_for(page, lambda f: is_results(f) or parse_play(read_screen(f, PLAY_TEXTS))["solved"] == n + 1,
                            f"problem {n + 1} to be solved")
    frame, _ = wait_for(page, is_results, "the results screen")
    return frame, typed


def long_history(runs):
    """A history of many finished runs, each fact of each run in the table's order."""
    text = "run_start,outcome,index,first,second,ms,keys\n"
    for r in range(runs):
        start = f"2024-01-{1 + r // 60:02d}T10:{r % 60:02d}:00.000Z"
        for k in range(81):
            a, b = k // 9 + 1, k % 9 + 1
            text += f"{start},finished,{k},{a},{b},{1000 + (r * 7 + k * 13) % 3000},{a * b}\n"
    return text.encode("latin1")


class State:
    browser = None
    site = None
    main = None
    run_record = None
    reported_run = None


S = State()
CASES = []


def case(function):
    CASES.append(function)
    return function


# ---------------------------------------------------------------------------------------------------------
@case
def the_built_folder_is_small():
    """tovelmi.wasm and tovelmi.js within 420 KB (the class report made in the page takes about 24 KB of it);
    the page, the cue and the app's files beside them."""
    size = os.path.getsize(os.path.join(SITE, "tovelmi.wasm")) + os.path.getsize(os.path.join(SITE, "tovelmi.js"))
    print(f"  tovelmi.wasm + tovelmi.js: {size} bytes")
    check(size <= 420 * 1024, f"{size} bytes")
    for name in ("index.html", "seikai01.wav"):
        check(os.path.exists(os.path.join(SITE, name)), name)


@case
def the_title_waits_without_a_timer_and_the_first_frame_comes_within_1_s():
    S.main = open_page(S.browser)
    main = S.main
    start_game(main, S.site.origin)
    shown_at = main.evaluate("TovelmiWeb.shownAt")
    print(f"  first frame {shown_at:.0f} ms after navigation")
    check(shown_at <= 1000, f"first frame after {shown_at} ms")
    check(any(re.fullmatch(r"CPUID\s+0", line) for line in main.console_lines), "the processor report is on the console")
    check("CpuClock 0MHz" in main.console_lines, "no clock measurement without CPUID")
    # Without a history the report below the canvas says so; the canvas keeps the focus.
    empty = wait_for_report(main, lambda r: r["shown"] >= 1, "the report at start-up")
    equal(empty["summary"], "No practice history yet: play a run and its facts appear here.")
    check(len(empty["cells"]) == 81 and all(c["tries"] == 0 for c in empty["cells"]), "81 untried cells")
    equal(main.evaluate("document.activeElement && document.activeElement.id"), "screen", "the focus")

    main.evaluate("window.__counts.timers = 0; window.__counts.frames = 0; window.__counts.presents = 0;")
    time.sleep(5)
    idle = counts(main)
    equal({k: idle[k] for k in ("timers", "frames", "presents")}, {"timers": 0, "frames": 0, "presents": 0},
          "nothing runs while the title waits")


@case
def title_and_records_view_at_scale_1_and_at_the_page_scale_equal_the_golden_frames():
    main = S.main
    title = golden(main, "title")
    wait_for_golden(main, "title", title)
    # 1100 x 500 CSS pixels: the largest integer scale that fits is 4.
    equal(main.evaluate("TovelmiWeb.scale"), 4, "scale")
    box = main.evaluate("(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                        " return { x: r.x, y: r.y, width: r.width, height: r.height }; })()")
    equal(box, {"x": (1100 - 1024) / 2, "y": (500 - 256) / 2, "width": 1024, "height": 256}, "the canvas's box")
    width, _, shot = decode_png(main, main.screenshot())
    x0, y0 = int(box["x"]), int(box["y"])
    differing = sum(1 for y in range(256) for x in range(1024)
                    if shot[(y0 + y) * width + x0 + x] != title[(y >> 2) * W + (x >> 2)])
    equal(differing, 0, "the page shows every pixel as a 4 x 4 square")

    main.press("Shift")
    wait_for_golden(main, "records_view_no_record", golden(main, "records_view_no_record"))
    main.press("Escape")
    wait_for_golden(main, "title", title)


@case
def a_whole_run_with_wrong_numpad_and_clearing_keys_and_esc_abandons_a_run():
    main = S.main
    gradient = golden(main, "title")

    # A run abandoned with Esc: back on the title, nothing recorded.
    main.press("Enter")
    wait_for(main, playing, "a run")
    # The pad's keys as the browser reports them: a digit with NumLock on, Home without; a digit enters and
    # Home clears. The digit is not the answer's last one (nor 0, which the empty entry shows), so it answers
    # nothing and the run stays at its first problem.
    _, problem = wait_for(main, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == 0 else None)(
        parse_play(read_screen(f, PLAY_TEXTS))), "the first problem")
    wrong = int(str(problem["a"] * problem["b"])[-1]) % 9 + 1
    empty = read_screen(canvas_frame(main), PLAY_TEXTS)["entry"]
    pad_key(main, f"Numpad{wrong}", str(wrong), 0x60 + wrong)
    wait_for(main, lambda f: str(wrong) in read_screen(f, PLAY_TEXTS)["entry"], "the pad digit in the entry")
    pad_key(main, "Numpad7", "Home", 0x24)
    wait_for(main, lambda f: read_screen(f, PLAY_TEXTS)["entry"] == empty, "the entry cleared by Home")
    main.press("Escape")
    wait_for(main, is_title, "the title after Esc")

    # While playing: about 30 frames per second are drawn (only the clock's rows are presented then).
    main.press("Enter")
    wait_for(main, playing, "the run")
    fps = frames_per_second(main)
    print(f"  {fps:.1f} presented frames per second while playing")
    check(20 < fps < 35, f"{fps} frames per second")

    sounds_before = counts(main)["soundStarts"]
    report_before = report(main)
    main.evaluate("window.__sameDocument = true")
    frame, typed = play_run(main, gradient, [0, 3, 40, 80])
    results = read_screen(frame, RESULTS_TEXTS)
    expect_frame(main, frame, compose_frame(gradient, results, RESULTS_TEXTS), "results")
    accuracy = NEEDED_DIGITS / typed * 100
    equal(results["runAccuracy"], shown_percent(accuracy), "the run's accuracy")
    equal(results["newScore"], "New Score!")
    equal(results["recordTime"], results["runTime"], "the record's time")
    equal(results["recordAccuracy"], f"HI {shown_percent(accuracy)}", "the record's accuracy")
    equal(counts(main)["soundStarts"] - sounds_before, 81, "the cue started on every correct answer")
    S.run_record = results

    # The report below the canvas was redrawn once, on this very page, from the history the run added to.
    shown = wait_for_report(main, lambda r: r["shown"] > report_before["shown"] and all(c["tries"] == 1 for c in r["cells"]),
                            "the report of the run")
    expect_one_try_each(shown)
    equal(shown["summary"], "1 run in the history, 1 finished and 0 abandoned.")
    equal(sum(int(re.search(r", ([0-9]+) wrong$", c["text"])[1]) for c in shown["cells"]), typed - NEEDED_DIGITS,
          "the wrong digits, fact by fact")
    equal(shown["shown"], report_before["shown"] + 1, "the report set once")
    equal(main.evaluate("window.__sameDocument"), True, "no reload")
    equal(main.evaluate("document.activeElement && document.activeElement.id"), "screen", "the focus")
    # The history is kept in IndexedDB and mirrored: the header and the run's 81 lines.
    history = stored_file(main, "History.csv")
    check(history, "History.csv is stored")
    lines = history.decode("latin1").split("\n")
    equal(lines[0], "run_start,outcome,index,first,second,ms,keys,run_ms")
    equal(len(lines), 83, "lines")
    equal(lines[82], "")
    for k, line in enumerate(lines[1:82]):
        check(re.fullmatch(rf"[-0-9T:.]+Z,finished,{k},[1-9],[1-9],[0-9]+,[0-9]+,[1-9][0-9]*", line), f"line {k + 1}: {line!r}")
    equal(mirrored_file(main, "History.csv"), history, "the mirror")
    S.reported_run = shown["html"]


@case
def after_a_reload_the_records_view_shows_the_record_and_the_stored_file_is_the_desktop_text():
    main = S.main
    check(S.run_record, "the run came first")
    main.press("Enter")
    wait_for(main, is_title, "the title")
    main.reload()
    main.wait_for("TovelmiWeb.shownAt !== null")
    wait_for(main, is_title, "the title after the reload")
    main.press("Shift")
    frame, _ = wait_for(main, is_records_view, "the records view")
    view = read_screen(frame, RESULTS_TEXTS)
    equal(view["recordTime"], S.run_record["recordTime"], "the record's time")
    equal(view["recordAccuracy"], S.run_record["recordAccuracy"], "the record's accuracy")
    expect_frame(main, frame, compose_frame(golden(main, "title"), view, RESULTS_TEXTS), "records-view")

    stored = stored_records(main).decode("latin1")
    m = re.fullmatch(r"<DATA>(\d+)</DATA>\r\n<DATAB>(\d+\.\d{6})</DATAB>\r\n", stored)
    check(m, f"the records file: {stored!r}")
    equal(shown_time(int(m[1])), S.run_record["recordTime"], "the stored time")
    equal(f"HI {shown_percent(float(m[2]))}", S.run_record["recordAccuracy"], "the stored accuracy")
    main.press("Escape")
    wait_for(main, is_title, "the title")

    # The report is drawn again from the stored history, the same as before the reload.
    check(S.reported_run, "the run was reported")
    shown = wait_for_report(main, lambda r: r["shown"] >= 1, "the report after the reload")
    check(shown["html"] == S.reported_run, f"the same report as before the reload: {shown['summary']}")
    expect_one_try_each(shown)

    # With the report below it, a run is paced as before; a run left before its first answer adds nothing.
    main.press("Enter")
    wait_for(main, playing, "a run")
    fps = frames_per_second(main)
    print(f"  {fps:.1f} presented frames per second while playing below the report")
    check(20 < fps < 35, f"{fps} frames per second")
    main.press("Escape")
    wait_for(main, is_title, "the title after Esc")
    equal(report(main)["shown"], shown["shown"], "no report for a run without answers")


@case
def a_second_tab_is_refused_with_one_line_and_minus_1_while_the_first_goes_on():
    second = open_page(S.browser)
    start_game(second, S.site.origin)
    equal(second.evaluate("TovelmiWeb.exitCode"), -1, "the second tab's result")
    equal(second.evaluate("document.body.innerText.trim()"), "already running in another tab")
    equal(second.evaluate("document.getElementById('screen')"), None, "the second tab's canvas")
    second.close()
    # The first still plays.
    main = S.main
    main.bring_to_front()
    wait_for(main, is_title, "the title in the first tab")
    main.press("Shift")
    wait_for(main, is_records_view, "the first tab answering keys")
    main.press("Enter")
    wait_for(main, is_title, "the title in the first tab")


@case
def a_desktop_records_file_is_read_from_indexeddb_and_written_back_byte_for_byte_when_the_page_is_left():
    # Stored with LF line ends, which the reader takes as well: the file found afterwards is the program's
    # own writing, the desktop's bytes with CR LF.
    kept = b"<DATA>83456</DATA>\n<DATAB>97.887324</DATAB>\n"
    desktop = b"<DATA>83456</DATA>\r\n<DATAB>97.887324</DATAB>\r\n"
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        page.goto(f"{S.site.origin}/blank.html")
        store_records(page, kept)
        start_game(page, S.site.origin)
        page.press("Shift")
        wait_for_golden(page, "records_view", golden(page, "records_view"))
        # Leaving the page ends its session: the program closes as at log-off and saves.
        page.goto(f"{S.site.origin}/blank.html")
        equal(stored_records(page), desktop, "the stored records")
    finally:
        S.browser.close_context(context)


@case
def a_long_stored_history_is_reported_kept_by_indexeddb_alone_and_reported_again_after_each_run():
    kept = long_history(150)
    check(len(kept) > 512 * 1024, f"{len(kept)} bytes: more than the mirror takes")
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        page.goto(f"{S.site.origin}/blank.html")
        store_file(page, "History.csv", kept)
        start_game(page, S.site.origin)
        first = wait_for_report(page, lambda r: r["shown"] >= 1, "the report at start-up")
        equal(first["summary"], "150 runs in the history, 150 finished and 0 abandoned.")
        check(len(first["cells"]) == 81 and all(c["tries"] == 10 for c in first["cells"]), "the last 10 runs in the map")

        # One problem solved, then Esc: the abandoned run joins the history and the report.
        page.press("Enter")
        _, problem = wait_for(page, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == 0 else None)(
            parse_play(read_screen(f, PLAY_TEXTS))), "the first problem")
        for d in str(problem["a"] * problem["b"]):
            page.press(f"Digit{d}")
        wait_for(page, lambda f: parse_play(read_screen(f, PLAY_TEXTS))["solved"] == 1, "one solved")
        page.press("Escape")
        wait_for(page, is_title, "the title after Esc")
        second = wait_for_report(page, lambda r: r["shown"] == first["shown"] + 1, "the report of the abandoned run")
        equal(second["summary"], "151 runs in the history, 150 finished and 1 abandoned.")
        for cell in second["cells"]:
            mine = cell["first"] == problem["a"] and cell["second"] == problem["b"]
            equal(cell["tries"], 10 if mine else 9, f"{cell['first']} x {cell['second']}")
        stored = stored_file(page, "History.csv")
        equal(stored[:len(kept)], kept, "the kept history")
        a, b = problem["a"], problem["b"]
        check(re.fullmatch(rf"[-0-9T:.]+Z,abandoned,0,{a},{b},[0-9]+,{a * b},\n", stored[len(kept):].decode("latin1")),
              f"the abandoned row: {stored[len(kept):]!r}")
        equal(mirrored_file(page, "History.csv"), None, "a long history is not mirrored")

        page.reload()
        page.wait_for("TovelmiWeb.shownAt !== null")
        again = wait_for_report(page, lambda r: r["shown"] >= 1, "the report after the reload")
        check(again["html"] == second["html"], f"the same report as before the reload: {again['summary']}")
    finally:
        S.browser.close_context(context)


@case
def without_web_audio_the_game_plays_silently_and_without_errors():
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context, without_audio=True)
        start_game(page, S.site.origin)
        page.press("Enter")
        for n in range(3):
            _, problem = wait_for(page, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == n else None)(
                parse_play(read_screen(f, PLAY_TEXTS))), f"problem {n + 1}")
            for d in str(problem["a"] * problem["b"]):
                page.press(f"Digit{d}")
        wait_for(page, lambda f: parse_play(read_screen(f, PLAY_TEXTS))["solved"] == 3, "three solved")
    finally:
        S.browser.close_context(context)
    # Every page's uncaught errors, this one's included.
    equal(S.browser.page_errors, [], "page errors")



# ---------------------------------------------------------------------------------------------------------
# Phones, tablets and desktops: the pad, the fit, the page's own lines.
STATE_REGION = """(() => {
  const region = document.getElementById('state');
  if (!region) return null;
  const box = region.getBoundingClientRect();
  const style = getComputedStyle(region);
  return { text: region.textContent, live: region.getAttribute('aria-live'), width: box.width, height: box.height,
           shown: style.display !== 'none' && style.visibility !== 'hidden' && !region.hidden };
})()"""


def state_text(page):
    return page.evaluate(STATE_REGION)["text"]


@case
def the_live_region_tells_the_title_the_record_each_problem_solved_and_the_result_line():
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        start_game(page, S.site.origin)
        region = page.evaluate(STATE_REGION)
        check(region, "a live region")
        equal(region["live"], "polite", "the region is polite")
        check(region["shown"] and region["width"] <= 1 and region["height"] <= 1,
              f"in the accessibility tree but not seen: {region}")
        wait_for(page, is_title, "the title")
        title = "Quorvantelisma. Hit enter key to start."
        equal(region["text"], title, "the title's line")

        # The records view: the record line as the canvas shows it.
        page.press("Shift")
        frame, _ = wait_for(page, is_records_view, "the records view")
        shown = read_screen(frame, RESULTS_TEXTS)
        equal(state_text(page), f"{shown['recordAccuracy']} {shown['recordTime']}", "the record's line")
        page.press("Escape")
        wait_for(page, is_title, "the title after the records view")
        equal(state_text(page), title, "the title's line again")

        # Every line the run tells, in order, as the page is given them.
        page.evaluate("""(() => { window.__told = []; const set = TovelmiWeb.stateText;
                                  TovelmiWeb.stateText = (text) => { window.__told.push(text); set(text); }; })()""")
        page.press("Enter")
        frame, _ = wait_for(page, playing, "the first problem")
        first = read_screen(frame, PLAY_TEXTS)["problem"]
        wait_for(page, lambda f: state_text(page) == first, f"the region to read {first!r}", timeout=2)
        p = parse_play(read_screen(frame, PLAY_TEXTS))
        for d in str(p["a"] * p["b"]):
            page.press(f"Digit{d}")
        frame, _ = wait_for(page, lambda f: parse_play(read_screen(f, PLAY_TEXTS))["solved"] == 1, "the first solved")
        second = read_screen(frame, PLAY_TEXTS)["problem"]
        wait_for(page, lambda f: state_text(page) == f"solved. {second}", "the region to read solved and the next",
                 timeout=2)
        asked = [first, second]
        for n in range(1, 81):
            p = parse_play(read_screen(frame, PLAY_TEXTS))
            for d in str(p["a"] * p["b"]):
                page.press(f"Digit{d}")
            frame, _ = wait_for(page, lambda f: is_results(f) or parse_play(read_screen(f, PLAY_TEXTS))["solved"] == n + 1,
                                f"problem {n + 1} to be solved")
            if not is_results(frame):
                asked.append(read_screen(frame, PLAY_TEXTS)["problem"])
        frame, _ = wait_for(page, is_results, "the results screen")
        results = read_screen(frame, RESULTS_TEXTS)
        equal(len(asked), 81, "problems read off the canvas")
        result_line = f"solved. CLEAR! {results['runAccuracy']} {results['runTime']}"
        wait_for(page, lambda f: state_text(page) == result_line, f"the region to read {result_line!r}", timeout=2)
        expected = [first]
        for problem in asked[1:]:
            expected += ["solved", f"solved. {problem}"]
        expected += ["solved", result_line]
        equal(page.evaluate("window.__told"), expected, "the lines of the run, in order")
        equal(results["runAccuracy"], "100.00%", "no wrong key")

        # Enter leaves the results: the title's line.
        page.press("Enter")
        wait_for(page, is_title, "the title after the results")
        equal(state_text(page), title, "the title's line after a run")
    finally:
        S.browser.close_context(context)


def emulate(page, width, height, scale, touch):
    page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=scale, mobile=touch,
              screenOrientation={"type": "portraitPrimary" if height >= width else "landscapePrimary",
                                 "angle": 0 if height >= width else 90})
    page.call("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5 if touch else 1)


BOXES = """(() => {
    const box = (element) => {
      if (!element || element.hidden) return null;
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const page = document.documentElement;
    return { canvas: box(document.getElementById('screen')), pad: box(document.getElementById('pad')),
             buttons: Array.from(document.querySelectorAll('#pad button')).map((b) => ({ label: b.textContent, ...box(b) })),
             viewWidth: innerWidth, viewHeight: innerHeight, clientWidth: page.clientWidth, clientHeight: page.clientHeight,
             ratio: devicePixelRatio, scale: TovelmiWeb.scale, scrollX, scrollY };
})()"""


def inside(box, layout):
    return (box["left"] >= 0 and box["top"] >= 0 and box["right"] <= layout["clientWidth"] + 0.01
            and box["bottom"] <= layout["clientHeight"] + 0.01)


def check_whole_scale(layout, what):
    canvas = layout["canvas"]
    # CSS lengths are kept in 1/64 px, so a third of a pixel is near enough.
    for length, pixels in ((canvas["width"], W), (canvas["height"], H)):
        check(abs(length * layout["ratio"] - pixels * layout["scale"]) < 0.1,
              f"{what}: the canvas at a whole scale: {length} CSS px at {layout['ratio']} for {pixels} x {layout['scale']}")


def tap_button(page, layout, label):
    button = next(b for b in layout["buttons"] if b["label"] == label)
    page.tap(button["left"] + button["width"] / 2, button["top"] + button["height"] / 2)


@case
def a_whole_run_by_touch_alone_on_a_phone_with_the_pad():
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        emulate(page, 390, 844, 3, True)
        start_game(page, S.site.origin)
        print(f"  first frame on the phone {page.evaluate('TovelmiWeb.shownAt'):.0f} ms after navigation")
        equal(page.evaluate("matchMedia('(pointer: coarse)').matches"), True, "a finger is the main pointer")
        layout = page.evaluate(BOXES)
        check(layout["pad"], "the pad shows on a touch screen before any touch")
        equal([b["label"] for b in layout["buttons"]],
              ["1", "2", "3", "4", "5", "6", "7", "8", "9", "Esc", "0", "Enter", "Shift", "Full screen"], "the pad's buttons")
        check(all(b["width"] >= 48 and b["height"] >= 48 for b in layout["buttons"]), f"buttons of 48 px: {layout['buttons']}")
        check(layout["pad"]["top"] >= layout["canvas"]["bottom"], "the pad below the canvas when upright")
        equal(page.evaluate("getComputedStyle(document.querySelector('#pad button')).touchAction"), "manipulation",
              "no double-tap zoom on the buttons")
        gradient = golden(page, "title")
        wait_for_golden(page, "title", gradient)

        # Shift shows the record, Esc leaves it; Enter starts a run and Esc leaves it.
        tap_button(page, layout, "Shift")
        wait_for_golden(page, "records_view_no_record", golden(page, "records_view_no_record"))
        tap_button(page, layout, "Esc")
        wait_for(page, is_title, "the title after Esc")
        tap_button(page, layout, "Enter")
        wait_for(page, playing, "a run")
        tap_button(page, layout, "Esc")
        wait_for(page, is_title, "the title after Esc in a run")

        tap_button(page, layout, "Enter")
        page.evaluate("window.__sameDocument = true")
        frame, typed = play_run(page, gradient, [0, 80], enter=lambda d: tap_button(page, layout, d),
                                clear=lambda: tap_button(page, layout, "Shift"))
        results = read_screen(frame, RESULTS_TEXTS)
        expect_frame(page, frame, compose_frame(gradient, results, RESULTS_TEXTS), "touch-results")
        equal(results["runAccuracy"], shown_percent(NEEDED_DIGITS / typed * 100), "the run's accuracy")
        equal(results["newScore"], "New Score!")
        equal(results["recordTime"], results["runTime"], "the record's time")
        if DOCS:
            with open(os.path.join(DOCS, "phone.png"), "wb") as f:
                f.write(page.screenshot())

        # Swipes across the canvas and the pad move nothing: no scroll, no zoom, no going back.
        wait_for_report(page, lambda r: r["shown"] >= 2, "the report of the run")
        before = page.evaluate(BOXES)
        for x0, y0, x1, y1 in ((195, before["canvas"]["top"] + 20, 195, 10), (20, before["canvas"]["top"] + 20, 380, before["canvas"]["top"] + 20),
                               (195, before["pad"]["bottom"] - 10, 195, 5), (5, before["pad"]["top"] + 10, 385, before["pad"]["top"] + 10)):
            page.swipe(x0, y0, x1, y1)
        time.sleep(0.5)
        after = page.evaluate(BOXES)
        equal((after["scrollX"], after["scrollY"]), (0, 0), "the page after the swipes")
        equal(page.evaluate("window.__sameDocument"), True, "the same page after the swipes")
        equal(page.evaluate("visualViewport.scale"), 1, "no zoom")
        tap_button(page, layout, "Enter")
        wait_for(page, is_title, "the title after the results")
    finally:
        S.browser.close_context(context)


@case
def canvas_and_pad_fit_a_phone_both_ways_and_a_tablet_at_a_whole_scale():
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        emulate(page, 390, 844, 3, True)
        start_game(page, S.site.origin)
        for width, height, ratio in ((390, 844, 3), (844, 390, 3), (820, 1180, 2), (1180, 820, 2)):
            emulate(page, width, height, ratio, True)
            time.sleep(0.3)
            layout = page.evaluate(BOXES)
            what = f"{width}x{height}"
            check(layout["pad"], f"{what}: the pad")
            check(inside(layout["canvas"], layout), f"{what}: the canvas inside the page: {layout['canvas']}")
            check(inside(layout["pad"], layout), f"{what}: the pad inside the page: {layout['pad']}")
            check_whole_scale(layout, what)
            if width > height:
                check(layout["pad"]["left"] >= layout["canvas"]["right"], f"{what}: the pad beside the canvas when lying")
            else:
                check(layout["pad"]["top"] >= layout["canvas"]["bottom"], f"{what}: the pad below the canvas when upright")
            check(layout["scale"] >= 3, f"{what}: scale {layout['scale']}")
            equal(page.evaluate("document.documentElement.scrollHeight > innerHeight && "
                                "document.getElementById('report').getBoundingClientRect().top < innerHeight"), False,
                  f"{what}: nothing but the game on the first screenful")
    finally:
        S.browser.close_context(context)


@case
def every_column_of_the_picture_is_visible_at_the_common_desktop_sizes():
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        start_game(page, S.site.origin)
        wait_for_report(page, lambda r: r["shown"] >= 1, "the report")
        for width, height, ratio in ((1280, 720, 1), (1536, 864, 1), (2560, 1440, 1), (1920, 1080, 2), (1100, 500, 1)):
            emulate(page, width, height, ratio, False)
            time.sleep(0.3)
            layout = page.evaluate(BOXES)
            what = f"{width}x{height} at {ratio}"
            equal(layout["pad"], None, f"{what}: no pad without touch")
            check(inside(layout["canvas"], layout), f"{what}: the canvas inside the client area: {layout}")
            check_whole_scale(layout, what)
            # The largest such scale: one more would not fit.
            bigger = (layout["scale"] + 1) / ratio
            check(W * bigger > layout["clientWidth"] or H * bigger > layout["clientHeight"] - 60,
                  f"{what}: scale {layout['scale']} is not the largest that fits")
            if DOCS and (width, height) == (1280, 720):
                with open(os.path.join(DOCS, "desktop.png"), "wb") as f:
                    f.write(page.screenshot())
    finally:
        S.browser.close_context(context)


@case
def the_page_explains_itself_while_loading_and_when_it_cannot_start():
    main = S.main
    page_text = main.evaluate("""(() => ({ legend: document.getElementById('legend').innerText,
        notice: document.getElementById('notice').hidden, label: document.getElementById('screen').getAttribute('aria-label'),
        noscript: document.querySelector('noscript').textContent.trim(), icon: document.querySelector('link[rel~=icon]').href }))()""")
    equal(page_text["legend"].replace("\u00a0", " "), "Enter: start  ·  Esc: leave  ·  Shift: record", "the key legend")
    equal(page_text["notice"], True, "the loading line gone once the game shows")
    check(page_text["label"], "the canvas has a name")
    check("JavaScript" in page_text["noscript"], "a line without scripts")
    # The page's first text says that the game loads.
    with open(os.path.join(SITE, "index.html"), encoding="utf-8") as f:
        check("Loading the game" in f.read(), "the loading line")

    # Opened as a file, the page says why it cannot start and what to do.
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context)
        page.goto("file://" + os.path.join(os.path.abspath(SITE), "index.html"))
        text = page.wait_for("(() => { const n = document.getElementById('notice');"
                             " return n && !n.hidden && n.classList.contains('failed') ? n.innerText : ''; })()")
        check("cannot start from a file" in text and "http" in text, f"the failure line: {text!r}")
        equal(page.evaluate("document.getElementById('screen').hidden"), True, "no empty canvas")
        # The program's own fetch fails there, as it must.
        for error in page.errors:
            S.browser.page_errors.remove(error)
    finally:
        S.browser.close_context(context)


@case
def outside_a_run_the_keys_scroll_the_page_and_in_a_run_they_are_the_game_s():
    main = S.main
    wait_for(main, is_title, "the title")
    main.evaluate("scrollTo(0, 0)")
    main.press("PageDown")
    moved = main.wait_for("scrollY > 0 ? scrollY : 0", timeout=3)
    check(moved > 0, "PageDown scrolls the page on the title")
    time.sleep(1)  # the scroll's own animation ends
    main.evaluate("scrollTo(0, 0)")
    equal(main.evaluate("scrollY"), 0, "back at the top")
    main.press("Enter")
    wait_for(main, playing, "a run")
    main.press("PageDown")
    main.press("ArrowDown")
    time.sleep(0.3)
    equal(main.evaluate("scrollY"), 0, "in a run the keys stay with the game")
    main.press("Escape")
    wait_for(main, is_title, "the title")


@case
def only_changed_rows_are_presented_and_nothing_while_the_picture_stays():
    main = S.main
    wait_for(main, is_title, "the title")
    main.press("Enter")
    wait_for(main, playing, "a run")
    before = counts(main)
    time.sleep(1)
    after = counts(main)
    presents = after["presents"] - before["presents"]
    rows = after["presentedRows"] - before["presentedRows"]
    print(f"  in a run: {presents} presents of {rows / max(presents, 1):.1f} rows each")
    check(presents >= 20, f"{presents} presents in a second of a run")
    check(rows < presents * H / 2, f"{rows} rows in {presents} presents: more than the clock's band")
    # After Esc the title is drawn every frame, but as the same picture: nothing is presented.
    main.press("Escape")
    wait_for(main, is_title, "the polling title")
    time.sleep(0.2)
    before = counts(main)
    time.sleep(1)
    after = counts(main)
    equal(after["presents"] - before["presents"], 0, "presents of an unchanged title")
    # One timer per frame of 33 ms wakes the page (fewer when the machine is slow; the key's audio rest may add
    # one), and no animation frame.
    timers = after["timers"] - before["timers"]
    seconds = (after["at"] - before["at"]) / 1000
    print(f"  the polling title: {timers} timers in {seconds:.2f} s")
    check(timers <= seconds * 1000 / 33 + 3, f"{timers} timers in {seconds:.2f} s: more than one a frame")
    equal(after["frames"] - before["frames"], 0, "animation frames of the polling title")
    wait_for_golden(main, "title", golden(main, "title"))


@case
def the_audio_context_sleeps_between_cues():
    main = S.main
    main.press("Enter")
    _, problem = wait_for(main, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == 0 else None)(
        parse_play(read_screen(f, PLAY_TEXTS))), "the first problem")
    starts = counts(main)["soundStarts"]
    for d in str(problem["a"] * problem["b"]):
        main.press(f"Digit{d}")
    wait_for(main, lambda f: parse_play(read_screen(f, PLAY_TEXTS))["solved"] == 1, "one solved")
    equal(counts(main)["soundStarts"] - starts, 1, "the cue")
    state = main.wait_for("TovelmiWeb.audioState() === 'suspended' ? 'suspended' : ''", timeout=3)
    equal(state, "suspended", "the context after the cue")
    main.press("Escape")
    wait_for(main, is_title, "the title")
    # A key wakes the context for the cue it may bring; a key without one lets it sleep again.
    main.press("Shift")
    wait_for(main, is_records_view, "the records view")
    main.press("Escape")
    wait_for(main, is_title, "the title")
    equal(main.wait_for("TovelmiWeb.audioState() === 'suspended' ? 'suspended' : ''", timeout=3), "suspended",
          "the context after keys without a cue")
    time.sleep(0.5)
    equal(main.evaluate("TovelmiWeb.audioState()"), "suspended", "the context stays asleep")


# ---------------------------------------------------------------------------------------------------------
# Saves that nothing loses.
def set_mirror(page, name, text_or_bytes, time_ms_expression="Date.now() + 60000", raw=None):
    """Writes a kept file's localStorage mirror as the page writes it (or `raw` as the item itself)."""
    if raw is not None:
        page.evaluate("localStorage.setItem(%s, %s)" % (json.dumps("tovelmi:/records/" + name), json.dumps(raw)))
        return
    data = base64.b64encode(text_or_bytes).decode()
    page.evaluate("localStorage.setItem(%s, JSON.stringify({ time: %s, data: %s }))"
                  % (json.dumps("tovelmi:/records/" + name), time_ms_expression, json.dumps(data)))


def solve(page, count):
    for n in range(count):
        _, problem = wait_for(page, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == n else None)(
            parse_play(read_screen(f, PLAY_TEXTS))), f"problem {n + 1}")
        for d in str(problem["a"] * problem["b"]):
            page.press(f"Digit{d}")
    wait_for(page, lambda f: parse_play(read_screen(f, PLAY_TEXTS))["solved"] == count, f"{count} solved")


@case
def a_newer_mirror_that_does_not_parse_never_wins_over_a_valid_stored_record():
    kept = b"<DATA>83456</DATA>\n<DATAB>97.887324</DATAB>\n"
    desktop = b"<DATA>83456</DATA>\r\n<DATAB>97.887324</DATAB>\r\n"
    garbage = [
        ("bytes that are no record", {"bytes": b"\x00\x01garbage\xff"}),
        ("a time that is no number", {"bytes": b"<DATA>soon</DATA>\r\n<DATAB>99.000000</DATAB>\r\n"}),
        ("a record cut short", {"bytes": b"<DATA>1200</DATA>\r\n<DATAB>99.0"}),
        ("an item that is not the mirror's", {"raw": "{\"time\": 99999999999999, \"data\": \"%%%\"}"}),
        ("an item that is not JSON", {"raw": "<DATA>1200</DATA>"}),
    ]
    for what, mirror in garbage:
        context = S.browser.new_context()
        try:
            page = open_page(S.browser, context)
            page.goto(f"{S.site.origin}/blank.html")
            store_records(page, kept)
            set_mirror(page, "Save.dat", mirror.get("bytes"), raw=mirror.get("raw"))
            start_game(page, S.site.origin)
            page.press("Shift")
            wait_for_golden(page, f"records_view ({what})", golden(page, "records_view"))
            page.goto(f"{S.site.origin}/blank.html")
            equal(stored_records(page), desktop, f"{what}: the stored record")
            equal(mirrored_file(page, "Save.dat"), desktop, f"{what}: the mirror set right")
        finally:
            S.browser.close_context(context)


@case
def leaving_the_page_mid_run_keeps_the_solved_problems_as_abandoned():
    for leave in ("reload", "navigation"):
        context = S.browser.new_context()
        try:
            page = open_page(S.browser, context)
            start_game(page, S.site.origin)
            page.press("Enter")
            solve(page, 3)
            if leave == "reload":
                page.reload()
            else:
                page.goto(f"{S.site.origin}/blank.html")
                page.goto(f"{S.site.origin}/index.html")
            page.wait_for("TovelmiWeb.shownAt !== null")
            shown = wait_for_report(page, lambda r: r["shown"] >= 1, "the report after coming back")
            equal(shown["summary"], "1 run in the history, 0 finished and 1 abandoned.", f"{leave}: the report")
            lines = stored_file(page, "History.csv").decode("latin1").split("\n")
            equal(len(lines), 5, f"{leave}: the header, three rows and the end")
            for k, line in enumerate(lines[1:4]):
                check(re.fullmatch(rf"[-0-9T:.]+Z,abandoned,{k},[1-9],[1-9],[0-9]+,[0-9]+,", line), f"{leave}: row {k}: {line!r}")
        finally:
            S.browser.close_context(context)


def other_tab_history(start):
    text = "run_start,outcome,index,first,second,ms,keys\n"
    for k in range(81):
        a, b = k // 9 + 1, k % 9 + 1
        text += f"{start},finished,{k},{a},{b},{1000 + k},{a * b}\n"
    return text.encode("latin1")


@case
def without_web_locks_a_second_tab_is_refused_saves_keep_the_better_record_and_every_row_and_it_takes_over():
    context = S.browser.new_context()
    try:
        first = open_page(S.browser, context)
        start_game(first, S.site.lan_origin)
        equal(first.evaluate("[typeof navigator.locks, TovelmiWeb.lockKind]"), ["undefined", "channel"],
              "a plain-http name has no Web Locks")
        second = open_page(S.browser, context)
        start_game(second, S.site.lan_origin)
        equal(second.evaluate("TovelmiWeb.exitCode"), -1, "the second tab's result")
        equal(second.evaluate("document.body.innerText.trim()"), "already running in another tab")

        # What another page of the origin kept meanwhile: a better record and a run of its own.
        better = b"<DATA>5000</DATA>\r\n<DATAB>99.285714</DATAB>\r\n"
        theirs = other_tab_history("2020-01-01T10:00:00.000Z")
        set_mirror(first, "Save.dat", better, "Date.now()")
        set_mirror(first, "History.csv", theirs, "Date.now()")
        first.bring_to_front()
        first.press("Enter")
        frame, _ = play_run(first, golden(first, "title"), [])
        results = read_screen(frame, RESULTS_TEXTS)
        equal(results["newScore"], "New Score!", "this page's first record")
        equal(stored_records(first), better, "the better record kept")
        history = stored_file(first, "History.csv").decode("latin1").split("\n")
        equal(len(history), 1 + 162 + 1, "both runs' rows")
        equal(history[0], "run_start,outcome,index,first,second,ms,keys,run_ms")
        equal("\n".join(history[1:82]) + "\n", theirs.decode("latin1").split("\n", 1)[1], "the other run first, by its start")
        check(all(",finished," in line for line in history[82:163]), "this page's run after it")

        # The first tab closes: the second starts the game by itself and shows the better record.
        first.close()
        second.wait_for("TovelmiWeb.shownAt !== null && TovelmiWeb.exitCode === null", timeout=10)
        wait_for(second, is_title, "the title in the tab that took over")
        second.press("Shift")
        frame, _ = wait_for(second, is_records_view, "the records view")
        equal(read_screen(frame, RESULTS_TEXTS)["recordTime"], "0:00:05:00", "the record in the tab that took over")
    finally:
        S.browser.close_context(context)


@case
def a_refused_tab_takes_over_once_the_first_closes():
    context = S.browser.new_context()
    try:
        first = open_page(S.browser, context)
        start_game(first, S.site.origin)
        second = open_page(S.browser, context)
        start_game(second, S.site.origin)
        equal(second.evaluate("TovelmiWeb.exitCode"), -1, "the second tab's result")
        first.close()
        second.wait_for("TovelmiWeb.shownAt !== null && TovelmiWeb.exitCode === null", timeout=10)
        wait_for(second, is_title, "the title in the tab that took over")
    finally:
        S.browser.close_context(context)


# ---------------------------------------------------------------------------------------------------------
# Installable and offline.
@case
def after_one_visit_the_page_loads_offline_and_is_installable():
    # The browser's own profile (a context of its own would be incognito, which installs nothing), on an
    # origin of its own (localhost, a secure one) so the first tab's game does not refuse this one.
    origin = f"http://localhost:{S.site.port}"
    page = open_page(S.browser)
    try:
        del S.site.served[:]
        start_game(page, origin)
        equal(page.evaluate("TovelmiWeb.exitCode"), None, "the game runs")
        page.evaluate("navigator.serviceWorker.ready.then(() => true)", await_promise=True)
        page.wait_for("caches.keys().then((k) => k.length)", timeout=10)
        time.sleep(0.5)
        served = list(S.site.served)
        seen = set()
        cold = 0
        for name, n, _ in served:
            if name not in seen:
                seen.add(name)
                cold += n
        print(f"  cold visit: {cold} bytes on the wire for the page, {sum(n for _, n, _ in served)} with the "
              f"worker's own fetch of its files")
        equal([name for name, _, status in served if status == 404], [], "nothing missing (no /favicon.ico)")
        check(page.evaluate("document.querySelector('link[rel~=icon]') !== null"), "a static icon link")
        installability = page.call("Page.getInstallabilityErrors")["installabilityErrors"]
        equal(installability, [], "installability errors")
        manifest = page.evaluate("fetch('manifest.webmanifest').then((r) => r.json())", await_promise=True)
        equal(sorted(icon["sizes"] for icon in manifest["icons"]), ["192x192", "512x512"], "the app's icons")
        check(manifest["display"] in ("standalone", "fullscreen"), "a display of an app")
        for size in (192, 512):
            with open(os.path.join(SITE, f"icon-{size}.png"), "rb") as f:
                width, height, pixels = decode_png(page, f.read())
            equal((width, height), (size, size), "the icon's size")
            check(len(set(pixels)) > 2, "a picture in the icon")

        # Offline: the server answers nothing, the page comes from the worker's cache, the title exact.
        S.site.online = False
        del S.site.served[:]
        page.reload()
        page.wait_for("TovelmiWeb.shownAt !== null")
        wait_for_golden(page, "title (offline)", golden(page, "title"))
        equal(page.evaluate("navigator.serviceWorker.controller !== null"), True, "served by the worker")
        print(f"  from the cache: {sum(n for _, n, _ in S.site.served)} bytes on the wire, "
              f"first frame {page.evaluate('TovelmiWeb.shownAt'):.0f} ms")
    finally:
        S.site.online = True
        page.close()


@case
def a_new_build_gets_a_new_cache_and_never_mixes_with_the_old():
    # The worker's version is the digest of the page's files: a changed file changes it.
    with open(os.path.join(SITE, "sw.js"), encoding="utf-8") as f:
        version = re.search(r"const version = 'tovelmi-([0-9a-f]{16})';", f.read())
    check(version, "a versioned cache")
    import hashlib
    digests = ""
    for name in ("index.html", "tovelmi.js", "tovelmi.wasm", "seikai01.wav", "manifest.webmanifest", "icon-192.png", "icon-512.png"):
        with open(os.path.join(SITE, name), "rb") as f:
            digests += hashlib.sha256(f.read()).hexdigest()
    equal(version[1], hashlib.sha256(digests.encode()).hexdigest()[:16], "the version from the built files")


@case
def alt_enter_makes_the_page_fullscreen_and_back_without_a_key_for_the_game():
    main = S.main
    wait_for(main, is_title, "the title")
    for wanted in (True, False):
        main.key("Enter", "Enter", 13, None, 0, modifiers=1)
        equal(main.wait_for(f"(document.fullscreenElement !== null) === {'true' if wanted else 'false'}", timeout=5), True,
              f"fullscreen {wanted}")
        time.sleep(0.2)
        check(is_title(canvas_frame(main)), "Alt+Enter does not start a run")


NO_STORAGE = """
Storage.prototype.setItem = function () { throw new DOMException('refused', 'QuotaExceededError'); };
IDBFactory.prototype.open = function () { throw new DOMException('refused', 'SecurityError'); };
"""


@case
def when_no_storage_takes_the_record_the_page_says_so_once():
    context = S.browser.new_context()
    try:
        page = open_page(S.browser, context, scripts=[NO_STORAGE])
        start_game(page, S.site.origin)
        equal(page.evaluate("document.getElementById('notice').hidden"), True, "no line before a save")
        page.press("Enter")
        frame, _ = play_run(page, golden(page, "title"), [])
        equal(read_screen(frame, RESULTS_TEXTS)["newScore"], "New Score!")
        text = page.wait_for("(() => { const n = document.getElementById('notice'); return n.hidden ? '' : n.innerText; })()")
        equal(text, "your record cannot be kept in this browser", "the line under the canvas")
        equal(page.evaluate("document.body.innerText.split('your record cannot be kept in this browser').length - 1"), 1,
              "said once")
    finally:
        S.browser.close_context(context)


def screen_key(page, key, key_code):
    """A key of an on-screen keyboard: no physical key code, the legacy code 229 while it composes."""
    for kind in ("keyDown", "keyUp"):
        params = {"type": kind, "code": "", "key": key, "windowsVirtualKeyCode": key_code}
        page.call("Input.dispatchKeyEvent", **params)


@case
def an_on_screen_keyboard_s_digits_are_digits_and_its_composing_keys_are_no_keys():
    main = S.main
    wait_for(main, is_title, "the title")
    main.press("Enter")
    _, problem = wait_for(main, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == 0 else None)(
        parse_play(read_screen(f, PLAY_TEXTS))), "the first problem")
    # A wrong first digit as a keyboard that tells its key; then a composing key, which must not clear the
    # entry, and a letter, which does (as any key but a digit).
    digits = str(problem["a"] * problem["b"])
    wrong = str(int(digits[-1]) % 9 + 1)  # never 0, which the empty entry shows
    screen_key(main, wrong, 229)
    wait_for(main, lambda f: wrong in read_screen(f, PLAY_TEXTS)["entry"], "the on-screen digit in the entry")
    screen_key(main, "Unidentified", 229)
    time.sleep(0.2)
    check(wrong in read_screen(canvas_frame(main), PLAY_TEXTS)["entry"], "a composing key leaves the entry")
    screen_key(main, "q", 81)
    wait_for(main, lambda f: wrong not in read_screen(f, PLAY_TEXTS)["entry"], "the entry cleared by a letter")
    for d in digits:
        screen_key(main, d, 229)
    wait_for(main, lambda f: parse_play(read_screen(f, PLAY_TEXTS))["solved"] == 1, "solved by the on-screen keys")
    main.press("Escape")
    wait_for(main, is_title, "the title")


# Practice runs: the kind of the next run from the controls under the canvas, or from the address.
def practice_controls(page):
    return page.evaluate("""(() => ({
        kind: document.querySelector('#practice input[name=kind]:checked').value,
        tables: [...document.querySelectorAll('#practice-tables input:checked')].map(b => +b.value),
        stored: localStorage.getItem('tovelmi-practice')}))()""")


def play_practice(page, length):
    """Enter, then each problem read off the canvas and its product typed; the facts asked, and the results."""
    page.press("Enter")
    asked = []
    for n in range(length):
        frame, _ = wait_for(page, lambda f: playing(f) and parse_play(read_screen(f, PLAY_TEXTS))["solved"] == n,
                            f"practice problem {n + 1}")
        p = parse_play(read_screen(frame, PLAY_TEXTS))
        asked.append((p["a"], p["b"]))
        for d in str(p["a"] * p["b"]):
            page.press(f"Digit{d}")
    frame, _ = wait_for(page, is_results, "the practice's results")
    return asked, read_screen(frame, RESULTS_TEXTS)


@case
def a_tables_practice_chosen_by_the_address_and_by_the_controls_is_played_by_keys():
    """?tables=7 ticks 7 in the controls and asks the 17 facts of 7 once each, no "New Score!"; the page remembers
    the choice; ticking 3 instead of 7 asks the facts of 3; "All 81" gives a full run again."""
    main = S.main
    facts_of = lambda t: {(t, k) for k in range(1, 10)} | {(k, t) for k in range(1, 10)}
    main.goto(f"{S.site.origin}/index.html?tables=7")
    main.wait_for("typeof TovelmiWeb === 'object' && (TovelmiWeb.shownAt !== null || TovelmiWeb.exitCode !== null)")
    wait_for(main, is_title, "the title")
    equal(practice_controls(main), {"kind": "tables", "tables": [7], "stored": "tables 7"}, "the controls")
    asked, results = play_practice(main, 17)
    equal(len(asked), 17, "facts asked")
    equal(set(asked), facts_of(7), "the facts of 7")
    equal(results["newScore"], "", "a practice sets no record")
    check(results["recordAccuracy"].startswith("HI "), f"the record lines: {results}")
    main.press("Enter")
    wait_for(main, is_title, "the title after the practice")

    main.goto(f"{S.site.origin}/index.html")
    main.wait_for("typeof TovelmiWeb === 'object' && (TovelmiWeb.shownAt !== null || TovelmiWeb.exitCode !== null)")
    wait_for(main, is_title, "the title")
    equal(practice_controls(main), {"kind": "tables", "tables": [7], "stored": "tables 7"}, "the remembered choice")
    main.evaluate("""(() => { document.querySelector('#practice-tables input[value="7"]').click();
        document.querySelector('#practice-tables input[value="3"]').click(); })()""")
    equal(practice_controls(main), {"kind": "tables", "tables": [3], "stored": "tables 3"}, "the clicked choice")
    asked, results = play_practice(main, 17)
    equal(set(asked), facts_of(3), "the facts of 3")
    equal(len(asked), 17, "facts asked")
    main.press("Enter")
    wait_for(main, is_title, "the title after the second practice")
    main.evaluate("document.querySelector('#practice input[value=\"all\"]').click()")
    equal(practice_controls(main)["stored"], "", "the stored choice after All 81")
    main.press("Enter")
    wait_for(main, lambda f: read_screen(f, PLAY_TEXTS)["status"] == "0% 0", "a full run's first problem")
    main.press("Escape")
    wait_for(main, is_title, "the title")


@case
def no_page_had_an_uncaught_error():
    equal(S.browser.page_errors, [], "page errors")


def main():
    if not SITE or not os.path.exists(os.path.join(SITE, "index.html")):
        print("the built web folder is missing")
        return 1
    only = sys.argv[1:]
    S.site = Site()
    S.browser = Browser(CHROMIUM, [f"--host-resolver-rules=MAP {LAN_HOST} 127.0.0.1"])
    failed = []
    try:
        for function in CASES:
            if only and not any(word in function.__name__ for word in only):
                continue
            name = function.__name__.replace("_", " ")
            started = time.time()
            try:
                function()
                print(f"ok   {name} ({time.time() - started:.1f} s)", flush=True)
            except (Failure, DevToolsError, AssertionError, KeyError, TypeError, ValueError, OSError) as error:
                failed.append(name)
                print(f"FAIL {name}: {error}", flush=True)
                traceback.print_exc(limit=4)
    finally:
        S.browser.close()
        S.site.close()
    print(f"{len(failed)} of {len(CASES) if not only else 'the chosen'} cases failed" if failed else "all cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
