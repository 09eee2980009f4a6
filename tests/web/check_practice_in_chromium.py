#!/usr/bin/env python3
"""Practice runs in the browser build: headless Chromium, driven through the DevTools protocol (a websocket,
standard library only), opens the built page from a server of its own. A link with ?tables=7 shows the tables
choice in the controls and its run, played by keys from the canvas (read through the program's font atlas),
asks the 17 facts of 7 once each and shows no "New Score!"; the page remembers the choice, and a tables
practice chosen by clicking the controls asks the facts of the table ticked."""
import argparse, base64, functools, http.server, json, os, re, shutil, socket, struct, subprocess, sys, tempfile
import threading, time

W, H = 256, 64
CELL_W, CELL_H = 11, 17

def fail(message):
    print("FAIL: " + message)
    sys.exit(1)

class DevTools:
    def __init__(self, url):
        rest = url[len("ws://"):]
        hostport, path = rest.split("/", 1)
        host, port = hostport.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += self.sock.recv(4096)
        if b" 101 " not in answer.split(b"\r\n")[0]:
            fail("no websocket: " + answer.decode(errors="replace"))
        self.buffer = answer.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                fail("DevTools connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _frame(self):
        message = b""
        while True:
            head = self._read(2)
            length = head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            message += self._read(length)
            if head[0] & 0x80:
                return message

    def call(self, method, **params):
        self.next_id += 1
        payload = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else (bytes([0x80 | 126]) + struct.pack(">H", n)
                                  if n < 65536 else bytes([0x80 | 127]) + struct.pack(">Q", n)))
        self.sock.sendall(header + mask + bytes(b ^ mask[k % 4] for k, b in enumerate(payload)))
        while True:
            reply = json.loads(self._frame())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail(f"{method}: {reply['error']}")
                return reply["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            fail("script error: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

# ---- Reading the canvas: the atlas's glyph cells (16 to a row from character 32) compared pixel for pixel over
# each row's background; texts are right-aligned, read leftwards from their last cell.
def load_glyphs(atlas):
    data = open(atlas, "rb").read()
    width, height = data[12] | data[13] << 8, data[14] | data[15] << 8
    if data[16] != 32:
        fail("the atlas is not a 32-bit TGA")
    top_first = data[17] & 0x20
    offset = 18 + data[0]
    def pixel(x, y):
        p = offset + ((y if top_first else height - 1 - y) * width + x) * 4
        return (data[p + 2] << 16 | data[p + 1] << 8 | data[p]) if data[p + 3] else -1
    glyphs = []
    for code in range(32, 127):
        cx, cy = (code - 32) % 16 * CELL_W, (code - 32) // 16 * CELL_H
        glyphs.append((chr(code), [pixel(cx + dx, cy + dy) for dy in range(CELL_H) for dx in range(CELL_W)]))
    return glyphs

class Screen:
    def __init__(self, rgba, glyphs):
        self.px = [rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2] for i in range(0, len(rgba), 4)]
        self.glyphs = glyphs
        self.backgrounds = []
        for y in range(H):
            counts = {}
            for c in self.px[y * W:(y + 1) * W]:
                counts[c] = counts.get(c, 0) + 1
            self.backgrounds.append(max(sorted(counts), key=lambda c: counts[c]))

    def cell(self, x, y):
        if x < 0 or y < 0 or x + CELL_W > W or y >= H:
            return None
        rows = min(CELL_H - 1, H - y)
        for char, pixels in self.glyphs:
            if all(self.px[(y + dy) * W + x + dx] == (self.backgrounds[y + dy] if pixels[dy * CELL_W + dx] < 0
                                                       else pixels[dy * CELL_W + dx])
                   for dy in range(rows) for dx in range(CELL_W)):
                return char
        return None

    def text(self, x, y, length=24):
        out = ""
        while x >= 0 and len(out) < length:
            c = self.cell(x, y)
            if c is None:
                break
            out = c + out
            x -= CELL_W
        return out.lstrip()

class Page:
    def __init__(self, tab, glyphs):
        self.tab, self.glyphs = tab, glyphs

    def screen(self):
        rgba = self.tab.evaluate("""(() => { const c = document.getElementById('screen');
            return c ? Array.from(c.getContext('2d').getImageData(0, 0, 256, 64).data) : null; })()""")
        if rgba is None or len(rgba) != W * H * 4:
            return None
        return Screen(rgba, self.glyphs)

    def wait_for(self, accept, what, timeout=10):
        end = time.time() + timeout
        while True:
            shown = self.screen()
            if shown is not None and accept(shown):
                return shown
            if time.time() > end:
                texts = shown and [shown.text(70, 17, 7), shown.text(240, 0, 8), shown.text(60, 16)]
                fail(f"timed out waiting for {what}; the screen reads {texts}")
            time.sleep(0.02)

    def key(self, code, key, vk):
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": vk}
            if kind == "keyDown" and len(key) == 1:
                params["text"] = key
            self.tab.call("Input.dispatchKeyEvent", **params)

    def wait_for_title(self):
        self.wait_for(lambda s: s.text(200, 0) == "Quorvantelisma" and s.text(245, 32) == "Hit enter key to start.",
                      "the title")

    # Enter, then each problem read off the canvas and its product typed; the counter must count the solved.
    def play(self, length):
        self.key("Enter", "Enter", 13)
        asked = []
        for n in range(length):
            def shows_problem(s):
                status = re.fullmatch(r"(\d+)% (\d+)", s.text(240, 0, 8))
                return re.fullmatch(r"[1-9] x [1-9] =", s.text(70, 17, 7)) and status and int(status[2]) == n
            shown = self.wait_for(shows_problem, f"problem {n + 1}")
            problem = shown.text(70, 17, 7)
            a, b = int(problem[0]), int(problem[4])
            asked.append((a, b))
            for d in str(a * b):
                self.key("Digit" + d, d, 0x30 + int(d))
        results = self.wait_for(lambda s: s.text(60, 16) == "CLEAR!", "the results")
        return asked, results

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--site", required=True, help="the built page, program and cue")
    parser.add_argument("--atlas", required=True, help="the font atlas TGA")
    args = parser.parse_args()
    if not args.chromium or args.chromium.endswith("NOTFOUND") or not os.path.exists(args.chromium):
        if os.environ.get("CI"):
            fail("chromium is missing (tools/setup-debian.sh --test installs it)")
        print("chromium is missing: skipped")
        return 77
    if not os.path.exists(os.path.join(args.site, "tovelmi.wasm")):
        fail("no browser build in " + args.site)
    glyphs = load_glyphs(args.atlas)
    server = serve(args.site)
    origin = f"http://127.0.0.1:{server.server_address[1]}"

    profile = tempfile.mkdtemp(prefix="tovelmi-chromium-")
    command = [args.chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--autoplay-policy=no-user-gesture-required",
               "--user-data-dir=" + profile, "--remote-debugging-port=0", "--window-size=1024,768", "about:blank"]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        url = None
        deadline = time.time() + 60
        while time.time() < deadline and url is None:
            line = browser.stderr.readline()
            if not line:
                if browser.poll() is not None:
                    fail("chromium ended before DevTools listened")
                continue
            if line.startswith("DevTools listening on "):
                url = line.split(" on ", 1)[1].strip()
        if url is None:
            fail("DevTools did not listen")
        root = DevTools(url)

        def open_page(address):
            target = root.call("Target.createTarget", url="about:blank")["targetId"]
            tab = DevTools(url.split("/devtools/")[0] + "/devtools/page/" + target)
            tab.call("Page.enable")
            tab.call("Page.bringToFront")
            tab.call("Emulation.setFocusEmulationEnabled", enabled=True)
            tab.call("Page.navigate", url=origin + address)
            page = Page(tab, glyphs)
            page.wait_for_title()
            tab.evaluate("document.getElementById('screen').focus()")
            return target, page

        def controls(page):
            return page.tab.evaluate("""(() => ({
                kind: document.querySelector('#practice input[name=kind]:checked').value,
                tables: [...document.querySelectorAll('#practice-tables input:checked')].map(b => +b.value),
                stored: localStorage.getItem('tovelmi-practice')}))()""")

        sevens = {(7, k) for k in range(1, 10)} | {(k, 7) for k in range(1, 10)}
        threes = {(3, k) for k in range(1, 10)} | {(k, 3) for k in range(1, 10)}

        # A link hands out the practice of the table of 7.
        target, page = open_page("/index.html?tables=7")
        shown = controls(page)
        if shown != {"kind": "tables", "tables": [7], "stored": "tables 7"}:
            fail(f"the controls after ?tables=7 read {shown}")
        asked, results = page.play(17)
        if len(asked) != 17 or set(asked) != sevens:
            fail(f"?tables=7 asked {asked}")
        if results.text(120, 48) != "" or not results.text(240, 32).startswith("HI "):
            fail(f"the practice's results read {results.text(120, 48)!r} {results.text(240, 32)!r}")
        root.call("Target.closeTarget", targetId=target)
        time.sleep(0.5)  # the closed page's lock goes with it

        # The page remembers the choice; the controls change it: 7 off, 3 on.
        target, page = open_page("/index.html")
        shown = controls(page)
        if shown != {"kind": "tables", "tables": [7], "stored": "tables 7"}:
            fail(f"the controls did not remember the choice: {shown}")
        page.tab.evaluate("""(() => { document.querySelector('#practice-tables input[value="7"]').click();
            document.querySelector('#practice-tables input[value="3"]').click();
            document.getElementById('screen').focus(); })()""")
        shown = controls(page)
        if shown != {"kind": "tables", "tables": [3], "stored": "tables 3"}:
            fail(f"the controls after the clicks read {shown}")
        asked, results = page.play(17)
        if set(asked) != threes or len(asked) != 17:
            fail(f"the controls' table of 3 asked {asked}")
        # All 81 again from the controls: the next run is a full one.
        page.key("Enter", "Enter", 13)
        page.wait_for_title()
        page.tab.evaluate("""(() => { document.querySelector('#practice input[value="all"]').click();
            document.getElementById('screen').focus(); })()""")
        page.key("Enter", "Enter", 13)
        page.wait_for(lambda s: s.text(240, 0, 8) == "0% 0", "a full run's first problem")
        length = page.tab.evaluate("localStorage.getItem('tovelmi-practice')")
        if length != "":
            fail(f"the stored choice after All 81 is {length!r}")
        root.call("Target.closeTarget", targetId=target)
        print("ok: ?tables=7 asked the 17 facts of 7, the controls' table of 3 its 17")
        return 0
    finally:
        browser.terminate()
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)
        server.shutdown()

if __name__ == "__main__":
    sys.exit(main())
