#!/usr/bin/env python3
"""The practice report in a real browser: headless Chromium opens the page written from the scripted history and
is asked through the DevTools protocol (a websocket, standard library only) for the 81 grid cells' computed
colours and texts, the slowest facts and the chart's points, which must equal a computation of their own here
from the history's text; the page must load nothing and run no script. With --screenshot, a picture of it."""
import argparse, base64, json, math, os, shutil, socket, struct, subprocess, sys, tempfile, time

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
        header = bytes([0x81])
        n = len(payload)
        header += bytes([0x80 | n]) if n < 126 else (bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536
                                                     else bytes([0x80 | 127]) + struct.pack(">Q", n))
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
        return result["result"]["value"]

# ---- The numbers, computed here from the history's text alone.
def expected_numbers(history):
    lines = history.split("\n")[1:]
    rows = [line.split(",") for line in lines if line]
    starts = []
    for r in rows:
        if not starts or starts[-1] != r[0]:
            starts.append(r[0])
    recent = set(starts[-10:])
    facts = {}
    for r in rows:
        if r[0] in recent:
            a, b, ms, keys = int(r[3]), int(r[4]), int(r[5]), r[6]
            f = facts.setdefault((a, b), {"times": [], "wrong": 0})
            f["times"].append(ms)
            f["wrong"] += len(keys) - len(str(a * b))
    for f in facts.values():
        t = sorted(f["times"])
        n = len(t)
        f["median"] = t[n // 2] if n % 2 else (t[n // 2 - 1] + t[n // 2]) // 2
    runs = {}
    for r in rows:
        if r[1] == "finished":
            # The run's own time, the row's last field (a history without it: the sum of the solving times).
            run = runs.setdefault(r[0], [0, 0])
            run[0] = int(r[7]) if len(r) > 7 and r[7] else run[0] + int(r[5])
            run[1] += len(r[6])
    finished = [(s, runs[s][0], 139 / runs[s][1] * 100) for s in starts if s in runs]
    return facts, finished

def colour(ms):
    green, yellow, red = (46, 158, 79), (232, 197, 71), (230, 98, 92)
    f = min(max((ms - 800) / (4000 - 800), 0.0), 1.0)
    lo, hi, t = (green, yellow, f * 2) if f <= 0.5 else (yellow, red, (f - 0.5) * 2)
    return tuple(int(math.floor(lo[k] + (hi[k] - lo[k]) * t + 0.5)) for k in range(3))

def seconds(ms):
    return f"{ms // 1000}.{(ms % 1000) // 10:02d} s"

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if not args.chromium or args.chromium.endswith("NOTFOUND") or not os.path.exists(args.chromium):
        if os.environ.get("CI"):
            fail("chromium is missing (tools/setup-debian.sh --test installs it)")
        print("chromium is missing: skipped")
        return 77

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    subprocess.run([args.sample, args.work], check=True)
    history = open(os.path.join(args.work, "History.csv"), encoding="ascii").read()
    page = os.path.join(args.work, "report.html")

    profile = tempfile.mkdtemp(prefix="tovelmi-chromium-")
    command = [args.chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--remote-debugging-port=0", "--window-size=760,1400", "about:blank"]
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
        # The browser's own endpoint; a page target to drive.
        root = DevTools(url)
        target = root.call("Target.createTarget", url="about:blank")["targetId"]
        page_url = url.split("/devtools/")[0] + "/devtools/page/" + target
        tab = DevTools(page_url)
        tab.call("Page.enable")
        tab.call("Network.enable")
        tab.call("Page.navigate", url="file://" + os.path.abspath(page))
        for _ in range(200):
            if tab.evaluate("document.readyState") == "complete":
                break
            time.sleep(0.05)

        facts, finished = expected_numbers(history)
        cells = tab.evaluate("""Array.from(document.querySelectorAll('td.fact')).map(c => ({
            first: +c.dataset.first, second: +c.dataset.second, text: c.innerText,
            colour: getComputedStyle(c).backgroundColor}))""")
        if len(cells) != 81:
            fail(f"{len(cells)} grid cells, not 81")
        seen = set()
        for cell in cells:
            key = (cell["first"], cell["second"])
            seen.add(key)
            f = facts[key]
            r, g, b = colour(f["median"])
            if cell["colour"] != f"rgb({r}, {g}, {b})":
                fail(f"{key}: colour {cell['colour']}, expected rgb({r}, {g}, {b})")
            tries = "1 try" if len(f["times"]) == 1 else f"{len(f['times'])} tries"
            text = f"{key[0]} x {key[1]}\n{seconds(f['median'])}\n{tries}, {f['wrong']} wrong"
            if cell["text"] != text:
                fail(f"{key}: text {cell['text']!r}, expected {text!r}")
        if len(seen) != 81:
            fail("the cells do not name the 81 facts")

        slowest = tab.evaluate("""Array.from(document.querySelectorAll('table.slowest tr[data-first]')).map(
            r => Array.from(r.cells).map(c => c.innerText))""")
        ranked = sorted(facts.items(), key=lambda kv: (-kv[1]["median"], kv[0]))[:10]
        wanted = [[f"{a} x {b}", seconds(f["median"]), str(len(f["times"])), str(f["wrong"])] for (a, b), f in ranked]
        if slowest != wanted:
            fail(f"slowest facts {slowest}, expected {wanted}")

        points = tab.evaluate("""Array.from(document.querySelectorAll('circle.run-time')).map(c => +c.dataset.ms)""")
        accuracies = tab.evaluate(
            """Array.from(document.querySelectorAll('circle.run-accuracy')).map(c => c.dataset.accuracy)""")
        if points != [t for _, t, _ in finished]:
            fail(f"run times {points}, expected {[t for _, t, _ in finished]}")
        if accuracies != [f"{a:.2f}" for _, _, a in finished]:
            fail(f"accuracies {accuracies}")

        outside = tab.evaluate("""({scripts: document.scripts.length,
            resources: performance.getEntriesByType('resource').length,
            links: document.querySelectorAll('[src],[href],link,iframe,object,embed').length})""")
        if outside != {"scripts": 0, "resources": 0, "links": 0}:
            fail(f"the page reaches outside itself: {outside}")

        if args.screenshot:
            height = tab.evaluate("Math.ceil(document.documentElement.scrollHeight)")
            shot = tab.call("Page.captureScreenshot", format="png",
                            clip={"x": 0, "y": 0, "width": 720, "height": height, "scale": 1},
                            captureBeyondViewport=True)
            with open(args.screenshot, "wb") as out:
                out.write(base64.b64decode(shot["data"]))
            print("wrote " + args.screenshot)
        print(f"ok: 81 cells, {len(wanted)} slowest facts, {len(points)} finished runs")
        return 0
    finally:
        browser.terminate()
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
        shutil.rmtree(profile, ignore_errors=True)

if __name__ == "__main__":
    sys.exit(main())
