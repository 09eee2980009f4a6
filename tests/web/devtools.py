"""A DevTools protocol client on the standard library alone: Debian's Chromium started headless with a fresh
profile, one websocket to the browser's endpoint, and each page driven through its own flat session on it.
Events are kept per session (console lines, exceptions, loads) for the caller to read."""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time


class DevToolsError(Exception):
    pass


class Connection:
    """One websocket to the browser: calls by id, events gathered per session id ("" for the browser)."""

    def __init__(self, url):
        rest = url[len("ws://"):]
        hostport, path = rest.split("/", 1)
        host, port = hostport.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise DevToolsError("the browser closed the connection before the websocket was open")
            answer += chunk
        if b" 101 " not in answer.split(b"\r\n")[0]:
            raise DevToolsError("no websocket: " + answer.decode(errors="replace"))
        self.buffer = answer.split(b"\r\n\r\n", 1)[1]
        self.next_id = 0
        self.events = {}

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise DevToolsError("the DevTools connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _message(self):
        message = b""
        while True:
            head = self._read(2)
            length = head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = head[0] & 0x0F
            if opcode == 0x9:  # ping: answered, not a message
                self._send(0xA, payload)
                continue
            if opcode == 0x8:
                raise DevToolsError("the browser closed the DevTools connection")
            message += payload
            if head[0] & 0x80:
                return json.loads(message)

    def _send(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x80 | opcode])
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        masked = bytes(b ^ mask[k % 4] for k, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _keep(self, message):
        self.events.setdefault(message.get("sessionId", ""), []).append(message)

    def call(self, method, session="", **params):
        self.next_id += 1
        wanted = self.next_id
        request = {"id": wanted, "method": method, "params": params}
        if session:
            request["sessionId"] = session
        self._send(0x1, json.dumps(request).encode())
        while True:
            message = self._message()
            if message.get("id") == wanted:
                if "error" in message:
                    raise DevToolsError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self._keep(message)

    def pump(self, seconds):
        """Reads events for about `seconds`."""
        end = time.time() + seconds
        while True:
            left = end - time.time()
            if left <= 0:
                return
            self.sock.settimeout(left)
            try:
                if len(self.buffer) == 0:
                    chunk = self.sock.recv(1 << 20)
                    if not chunk:
                        raise DevToolsError("the DevTools connection closed")
                    self.buffer += chunk
                self.sock.settimeout(60)
                self._keep(self._message())
            except socket.timeout:
                return
            finally:
                self.sock.settimeout(60)

    def take_events(self, session, method=None):
        kept = self.events.get(session, [])
        taken = [e for e in kept if method is None or e["method"] == method]
        self.events[session] = [e for e in kept if not (method is None or e["method"] == method)]
        return taken


class Page:
    """A page target with its own session: navigation, scripts, input, emulation and screenshots."""

    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session
        self.console_lines = []
        self.errors = []

    def call(self, method, **params):
        result = self.browser.connection.call(method, session=self.session, **params)
        self._gather()
        return result

    def _gather(self):
        connection = self.browser.connection
        for event in connection.take_events(self.session, "Runtime.consoleAPICalled"):
            args = event["params"].get("args", [])
            self.console_lines.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
        for event in connection.take_events(self.session, "Runtime.exceptionThrown"):
            details = event["params"]["exceptionDetails"]
            self.errors.append(details.get("exception", {}).get("description", details.get("text", "")))
            self.browser.page_errors.append(self.errors[-1])

    def evaluate(self, expression, await_promise=False):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=await_promise, userGesture=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise DevToolsError("script error: " + details.get("exception", {}).get("description", details.get("text", "")))
        return result["result"].get("value")

    def add_script_on_new_document(self, source):
        self.call("Page.addScriptToEvaluateOnNewDocument", source=source)

    def _wait_load(self, timeout=30):
        connection = self.browser.connection
        end = time.time() + timeout
        while time.time() < end:
            if connection.take_events(self.session, "Page.loadEventFired"):
                self._gather()
                return
            connection.pump(0.05)
        raise DevToolsError("the page did not load")

    def goto(self, url, timeout=30):
        self.browser.connection.take_events(self.session, "Page.loadEventFired")
        result = self.call("Page.navigate", url=url)
        if result.get("errorText"):
            raise DevToolsError(f"navigation to {url}: {result['errorText']}")
        self._wait_load(timeout)

    def reload(self):
        self.browser.connection.take_events(self.session, "Page.loadEventFired")
        self.call("Page.reload")
        self._wait_load()

    def wait_for(self, expression, timeout=10):
        """Polls until the expression is true; a script error (a page between two documents) is a no."""
        end = time.time() + timeout
        while True:
            try:
                value = self.evaluate(expression, await_promise=True)
            except DevToolsError:
                value = None
            if value:
                return value
            if time.time() > end:
                raise DevToolsError(f"timed out waiting for {expression}")
            time.sleep(0.015)

    def set_viewport(self, width, height, scale=1, mobile=False):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=scale,
                  mobile=mobile)

    def screenshot(self, clip=None):
        """A PNG of the viewport, or of the clip ({x, y, width, height} in CSS pixels, at scale 1) of the whole
        page, beyond the viewport too."""
        params = {"format": "png"}
        if clip:
            params.update(clip={"scale": 1, **clip}, captureBeyondViewport=True)
        return base64.b64decode(self.call("Page.captureScreenshot", **params)["data"])

    def set_files(self, expression, paths):
        """Gives the file input the expression names these files, as a person picking them would."""
        node = self.call("Runtime.evaluate", expression=expression)["result"]
        if "objectId" not in node:
            raise DevToolsError(f"{expression} is not an element")
        self.call("DOM.setFileInputFiles", objectId=node["objectId"], files=list(paths))

    def bring_to_front(self):
        self.call("Page.bringToFront")

    def close(self):
        self.browser.connection.call("Target.closeTarget", targetId=self.target)

    # Keys as a keyboard sends them: key-down (with its text), key-up.
    def key(self, key, code, key_code, text=None, location=0, modifiers=0):
        """modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift, held through the press."""
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind if kind == "keyUp" or text else "rawKeyDown", "key": key, "code": code,
                      "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code, "location": location,
                      "modifiers": modifiers}
            if kind == "keyDown" and text:
                params["text"] = text
                params["unmodifiedText"] = text
            self.call("Input.dispatchKeyEvent", **params)

    def press(self, name):
        """A named key: Enter, Escape, Shift, Backspace, Tab, PageDown, End, Space, DigitN, KeyX."""
        if name.startswith("Digit"):
            d = name[5:]
            return self.key(d, name, 0x30 + int(d), d)
        if name.startswith("Key"):
            c = name[3:]
            return self.key(c.lower(), name, ord(c), c.lower())
        fixed = {"Enter": ("Enter", "Enter", 13, "\r", 0), "Escape": ("Escape", "Escape", 27, None, 0),
                 "Shift": ("Shift", "ShiftLeft", 16, None, 1), "Backspace": ("Backspace", "Backspace", 8, None, 0),
                 "Tab": ("Tab", "Tab", 9, None, 0), "PageDown": ("PageDown", "PageDown", 34, None, 0),
                 "End": ("End", "End", 35, None, 0), "Space": (" ", "Space", 32, " ", 0),
                 "ArrowDown": ("ArrowDown", "ArrowDown", 40, None, 0)}
        key, code, key_code, text, location = fixed[name]
        return self.key(key, code, key_code, text, location)

    def tap(self, x, y):
        """A finger put down and lifted at (x, y) CSS pixels."""
        point = [{"x": x, "y": y, "id": 1, "radiusX": 4, "radiusY": 4, "force": 1}]
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=point)
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def swipe(self, x0, y0, x1, y1, steps=8):
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x0, "y": y0, "id": 1}])
        for k in range(1, steps + 1):
            x = x0 + (x1 - x0) * k / steps
            y = y0 + (y1 - y0) * k / steps
            self.call("Input.dispatchTouchEvent", type="touchMove", touchPoints=[{"x": x, "y": y, "id": 1}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


class Browser:
    """Debian's Chromium, headless, with a profile of its own that is removed at the end."""

    def __init__(self, chromium, extra_args=()):
        self.profile = tempfile.mkdtemp(prefix="tovelmi-chromium-")
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + self.profile, "--remote-debugging-port=0", *extra_args, "about:blank"]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.page_errors = []
        try:
            url = None
            deadline = time.time() + 60
            while time.time() < deadline and url is None:
                line = self.process.stderr.readline()
                if not line:
                    if self.process.poll() is not None:
                        raise DevToolsError("chromium ended before DevTools listened")
                    continue
                if line.startswith("DevTools listening on "):
                    url = line.split(" on ", 1)[1].strip()
            if url is None:
                raise DevToolsError("DevTools did not listen")
            # The rest of the browser's messages are read on, so its pipe never fills.
            self.log = []
            threading.Thread(target=lambda: self.log.extend(self.process.stderr), daemon=True).start()
            self.connection = Connection(url)
        except BaseException:
            # A browser that never became usable is not left running, nor its profile behind.
            self.process.kill()
            self.process.wait()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def allow_downloads(self, folder):
        """Downloads of every page go into the folder, without asking."""
        self.connection.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=folder)

    def new_context(self):
        return self.connection.call("Target.createBrowserContext")["browserContextId"]

    def close_context(self, context):
        self.connection.call("Target.disposeBrowserContext", browserContextId=context)

    def new_page(self, context=None, width=1100, height=500, scripts=()):
        params = {"url": "about:blank"}
        if context:
            params["browserContextId"] = context
        target = self.connection.call("Target.createTarget", **params)["targetId"]
        session = self.connection.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, target, session)
        page.call("Page.enable")
        page.call("Runtime.enable")
        page.set_viewport(width, height)
        for source in scripts:
            page.add_script_on_new_document(source)
        return page

    def close(self):
        try:
            self.connection.call("Browser.close")
        except (DevToolsError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
