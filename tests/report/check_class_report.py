#!/usr/bin/env python3
"""The class report from outside: a scripted class of learners' histories is written here (one learner with a
plain history, one whose last line is cut, one empty file, one huge sparse file with its runs at the end, one
with HTML in every field and in its file name, a named pipe among them and a file that is not there), the
program's `--class-report` makes the page, and every cell, learner row and slowest fact must equal a computation
of their own here from the files' text. Nothing unescaped may reach the page; in headless Chromium the page must
load nothing and run no script. With --site (the browser build's folder), the page's "Open a class report" is
given the same files and must show exactly the page the program writes for them, and "Save my practice file"
must download the stored history. With --picture PNG, a clean class's page is pictured instead (the README's)."""
import argparse, datetime, functools, html, html.parser, http.server, os, random, re, shutil, subprocess, sys
import threading, time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, os.pardir, "web")]
from check_report_in_chromium import colour, fail, seconds  # noqa: E402
from devtools import Browser, DevToolsError  # noqa: E402

HEADER = "run_start,outcome,index,first,second,ms,keys,run_ms\n"
TAIL = 4 * 1024 * 1024  # what the program's reader takes of a file at most: its newest part
HOSTILE = "<img src=x onerror=\"window.pwned=1\">&'Zoë\"<b>"


# ---- The scripted class.
def history(seed, runs, slow_facts=(), day=1, abandoned=()):
    """A learner's history text: `runs` runs, those in `abandoned` left after some problems; the learner is
    slow on `slow_facts`."""
    rng = random.Random(seed)
    text = HEADER
    for r in range(runs):
        start = f"2026-11-{day + r:02d}T16:{10 + r:02d}:{r * 3:02d}.{r * 41 % 1000:03d}Z"
        order = [(a, b) for a in range(1, 10) for b in range(1, 10)]
        rng.shuffle(order)
        finished = r not in abandoned
        count = 81 if finished else 15 + r
        lines, total = [], 0
        for k, (a, b) in enumerate(order[:count]):
            ms = 700 + 90 * (a + b) + rng.randrange(600) - 30 * r
            if (a, b) in slow_facts:
                ms += 3500 + rng.randrange(2500)
            keys = str(a * b)
            if rng.randrange(11) == 0:
                keys = str((a * b + 1) % 10) + keys
            total += ms
            lines.append([start, "finished" if finished else "abandoned", str(k), str(a), str(b), str(ms), keys])
        run_ms = str(total + 81 * 33 + rng.randrange(900)) if finished else ""
        text += "".join(",".join(f + [run_ms]) + "\n" for f in lines)
    return text


def hostile_lines():
    """One row for each field with HTML in it (all of them malformed), between whole runs."""
    good = ["2026-11-20T10:00:00.000Z", "abandoned", "0", "3", "4", "900", "12", ""]
    lines = []
    for k in range(len(good)):
        f = list(good)
        f[k] = "<script>alert(1)</script>" if k % 2 else "<b onclick=x>&amp;</b>"
        lines.append(",".join(f) + "\n")
    return "".join(lines)


def write_class(folder, clean=False):
    os.makedirs(folder)
    files = {}
    def put(name, text):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        files[name] = path
    put("Ada.csv", history(1, 12, slow_facts={(7, 8), (8, 7), (6, 9)}, abandoned={3}))
    if clean:
        put("Ben/History.csv", history(2, 9, slow_facts={(7, 8), (9, 6), (8, 8)}, day=5))
        put("Cleo.csv", history(3, 6, slow_facts={(6, 7), (7, 8), (8, 6), (9, 9)}, day=9, abandoned={1}))
        put("Dev.csv", history(4, 14, slow_facts={(9, 7)}, day=2))
        put("Eve.csv", history(5, 4, slow_facts={(7, 8), (8, 7), (9, 8), (6, 8), (4, 7)}, day=20))
        return files
    cut = history(2, 9, slow_facts={(7, 8), (9, 6), (8, 8)}, day=5)
    put("Ben/History.csv", cut[:-17])  # the last run's last line cut short: that run is not whole
    put("Cleo.csv", "")
    # Dev: 3 GiB of nothing, then the runs: only the file's newest part is read.
    dev = os.path.join(folder, "Dev.csv")
    with open(dev, "wb") as out:
        out.truncate(3 << 30)
        out.seek(3 << 30)
        out.write(("\n" + history(4, 14, slow_facts={(9, 7)}, day=2)).encode())
    files["Dev.csv"] = dev
    put(HOSTILE + ".csv", history(5, 3, slow_facts={(7, 8), (8, 7)}, day=20) + hostile_lines() +
        history(6, 2, slow_facts={(4, 7)}, day=24))
    os.mkfifo(os.path.join(folder, "Fay.csv"))
    files["Fay.csv"] = os.path.join(folder, "Fay.csv")
    return files


# ---- The expected numbers, from the files' text alone.
def tail_text(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        f.seek(max(0, size - TAIL))
        return f.read().decode("utf-8", errors="replace")


ROW = re.compile(r"^(\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)\.\d{3}Z),"
                 r"(finished|abandoned),(0|[1-9]\d?),([1-9]),([1-9]),(0|[1-9]\d{0,9}),(\d+)(,(0|[1-9]\d{0,9})?)?$")


def runs_of(text):
    """Whole runs: rows in a row with indices 0, 1, ..., no fact twice, 81 when finished; the cut last line
    and malformed lines are not rows."""
    lines = text.split("\n")[:-1]  # the piece after the last line feed is cut short
    runs, current = [], None
    def close():
        if current is None:
            return
        facts = {(p[0], p[1]) for p in current["problems"]}
        n = len(current["problems"])
        if len(facts) == n and (n == 81 if current["finished"] else n < 81):
            runs.append(current)
    for line in lines:
        line = line.rstrip("\r")
        m = ROW.match(line)
        if not m or int(m.group(7)) > 80 or len(m.group(11)) < len(str(int(m.group(8)) * int(m.group(9)))):
            close()
            current = None
            continue
        start, finished, index = m.group(1), m.group(6) == "finished", int(m.group(7))
        run_ms = int(m.group(13)) if m.group(13) else 0
        a, b, ms, keys = int(m.group(8)), int(m.group(9)), int(m.group(10)), m.group(11)
        if not (current and current["start"] == start and current["finished"] == finished and
                current["run_ms"] == run_ms and index == len(current["problems"])):
            close()
            current = None
            if index != 0:
                continue
            current = {"start": start, "finished": finished, "run_ms": run_ms, "problems": []}
        current["problems"].append((a, b, ms, keys))
    close()
    return runs


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) // 2


def accuracy(problems):
    """The keys the products need (one a digit) over the digit keys typed, in percent."""
    return sum(len(str(a * b)) for a, b, _, _ in problems) / sum(len(keys) for _, _, _, keys in problems) * 100


def learner_numbers(text):
    runs = runs_of(text)
    times = {}
    for run in runs[-10:]:
        for a, b, ms, _ in run["problems"]:
            times.setdefault((a, b), []).append(ms)
    medians = {fact: median(t) for fact, t in times.items()}
    finished = [r for r in runs if r["finished"]]
    return {
        "runs": len(runs),
        "medians": medians,
        "finished": len(finished),
        "times": [r["run_ms"] or sum(p[2] for p in r["problems"]) for r in finished],
        "accuracy": f"{accuracy(finished[-1]['problems']):.2f}" if finished else None,
        "slowest": sorted(medians.items(), key=lambda kv: (-kv[1], kv[0]))[:5],
    }


def learner_name(path):
    base = os.path.basename(path)
    if base.lower() == "history.csv":
        return os.path.basename(os.path.dirname(path))
    return base[:-4] if base.lower().endswith(".csv") else base


def expected_class(files):
    learners = []
    for path in sorted(files.values()):
        name = learner_name(path)
        if name == "Fay":
            learners.append({"name": name, "unreadable": "it is a named pipe, not a file"})
            continue
        numbers = learner_numbers(tail_text(path))
        numbers["name"] = name
        learners.append(numbers)
    usable = [l for l in learners if l.get("runs")]
    facts = {}
    for a in range(1, 10):
        for b in range(1, 10):
            meds = [l["medians"][(a, b)] for l in usable if (a, b) in l["medians"]]
            slow = [l["name"] for l in usable if (a, b) not in l["medians"] or l["medians"][(a, b)] > 4000]
            facts[(a, b)] = {"solved": len(meds), "median": median(meds) if meds else None, "slow": slow}
    ranked = sorted((kv for kv in facts.items() if kv[1]["solved"] or kv[1]["slow"]),
                    key=lambda kv: (-len(kv[1]["slow"]), kv[1]["solved"] != 0, -(kv[1]["median"] or 0), kv[0]))
    return learners, usable, facts, ranked[:10]


# ---- The page, read with the standard library's HTML parser.
ALLOWED = {"html", "head", "meta", "title", "style", "body", "section", "h1", "h2", "p", "table", "tr", "th", "td",
           "b", "br", "span", "svg", "line", "circle", "polyline", "ul", "li"}


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.cells, self.learners, self.slowest, self.unreadable = [], [], [], [], []
        self.stack, self.row = [], None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append((tag, a))
        if tag == "br":
            if self.row is not None and self.row["cell"] is not None:
                self.row["cell"] += "\n"
            return
        if tag in ("meta", "line", "circle", "polyline"):
            return
        self.stack.append((tag, a))
        if tag == "tr" and ("learner" in a.get("class", "") or "data-slow" in a and self.section == "slowest"):
            self.row = {"attrs": a, "cells": [], "cell": None}
        if tag == "td" and "fact" in a.get("class", "").split():
            self.row = {"attrs": a, "cells": [], "cell": "", "grid": True}
        elif tag == "td" and self.row is not None:
            self.row["cell"] = ""
        if tag == "li":
            self.row = {"attrs": a, "cells": [], "cell": "", "li": True}

    section = None

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1][0] != tag:
            return
        _, a = self.stack.pop()
        if self.row is None:
            return
        if tag == "td" and self.row.get("grid"):
            self.cells.append((self.row["attrs"], self.row["cell"]))
            self.row = None
        elif tag == "td":
            self.row["cells"].append(self.row["cell"])
            self.row["cell"] = None
        elif tag == "li":
            self.unreadable.append((self.row["attrs"], self.row["cell"]))
            self.row = None
        elif tag == "tr":
            (self.learners if "learner" in self.row["attrs"].get("class", "") else self.slowest).append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.stack and self.stack[-1][0] == "h2":
            self.section = "slowest" if "slowest" in data else data
        if self.row is not None and self.row["cell"] is not None and not (self.stack and self.stack[-1][0] == "title"):
            self.row["cell"] += data


def check_page(page, files):
    learners, usable, facts, ranked = expected_class(files)
    # Nothing of the hostile name or rows reaches the page as markup.
    for raw in ("<img", "<script", "<b onclick", "=\"window.pwned"):
        if raw in page:
            fail(f"unescaped text in the page: {raw}")
    parsed = Page()
    parsed.feed(page)
    for tag, attrs in parsed.tags:
        if tag not in ALLOWED:
            fail(f"an element the report never makes: <{tag}>")
        for name in attrs:
            if name.startswith("on") or name in ("src", "href", "srcset", "action", "formaction"):
                fail(f"<{tag}> has the attribute {name}")

    if len(parsed.cells) != 81:
        fail(f"{len(parsed.cells)} cells, not 81")
    for attrs, text in parsed.cells:
        key = (int(attrs["data-first"]), int(attrs["data-second"]))
        f = facts[key]
        if int(attrs["data-solved"]) != f["solved"] or int(attrs["data-slow"]) != len(f["slow"]):
            fail(f"{key}: solved/slow {attrs['data-solved']}/{attrs['data-slow']}, expected {f['solved']}/"
                 f"{len(f['slow'])}")
        if f["median"] is None:
            want = f"{key[0]} x {key[1]}\n\u2013\n{len(f['slow'])} slow"
        else:
            r, g, b = colour(f["median"])
            if attrs.get("style") != f"background-color:#{r:02x}{g:02x}{b:02x}":
                fail(f"{key}: {attrs.get('style')}, expected the colour of {f['median']} ms")
            want = f"{key[0]} x {key[1]}\n{seconds(f['median'])}\n{len(f['slow'])} slow"
        if text != want:
            fail(f"{key}: {text!r}, expected {want!r}")

    readable = [l for l in learners if "unreadable" not in l]
    if [r["attrs"]["data-name"] for r in parsed.learners] != [l["name"] for l in readable]:
        fail(f"learner rows {[r['attrs']['data-name'] for r in parsed.learners]}, expected "
             f"{[l['name'] for l in readable]}")
    for row, l in zip(parsed.learners, readable):
        cells = row["cells"]
        if not l["runs"]:
            if "no-rows" not in row["attrs"]["class"] or not cells[1].startswith("No usable rows"):
                fail(f"{l['name']}: {cells}, expected no usable rows")
            continue
        want = [l["name"], str(l["finished"]), seconds(min(l["times"])) if l["times"] else "\u2013",
                l["accuracy"] + "%" if l["accuracy"] else "\u2013",
                ", ".join(f"{a} x {b} ({seconds(m)})" for (a, b), m in l["slowest"]), ""]
        if cells != want:
            fail(f"{l['name']}: {cells}, expected {want}")
    trends = re.findall(r'<svg class="trend"[^>]*data-times="([^"]*)"', page)
    wanted_trends = [" ".join(map(str, l["times"])) for l in readable if l["runs"] and l["times"]]
    if trends != wanted_trends:
        fail(f"trends {trends}, expected {wanted_trends}")

    got_unreadable = [(a["data-name"], t) for a, t in parsed.unreadable]
    want_unreadable = [(l["name"], f"{l['name']}: {l['unreadable']}") for l in learners if "unreadable" in l]
    want_unreadable.append(("absent", "absent: there is no such file"))
    if got_unreadable != want_unreadable:
        fail(f"unreadable {got_unreadable}, expected {want_unreadable}")

    got_slowest = [r["cells"] for r in parsed.slowest]
    want_slowest = [[f"{a} x {b}", seconds(f["median"]) if f["median"] is not None else "never solved",
                     f"{len(f['slow'])} of {len(usable)}", ", ".join(f["slow"])] for (a, b), f in ranked]
    if got_slowest != want_slowest:
        fail(f"slowest {got_slowest}, expected {want_slowest}")
    return len(readable), len(usable)


def wait_for(tab, expression, what, seconds=90):
    try:
        tab.wait_for(expression, timeout=seconds)
    except DevToolsError:
        # What the page said about it, if anything: its note under the buttons, its uncaught errors, its console.
        try:
            said = tab.evaluate("(document.getElementById('files-note') || {}).textContent || ''")
        except DevToolsError as error:
            said = f"unread: {error}"
        fail(f"timed out waiting for {what} (the page's note: {said!r}; its errors: {tab.errors!r}; "
             f"its console: {tab.console_lines[-10:]!r})")


def check_in_page(args, browser, tab, files):
    """The browser build's page, served over HTTP: its class report from the same files is the program's page."""
    # The page names a learner by the file's name alone, so Ben's History.csv goes in as Ben.csv; the pipe is
    # not a file a browser can pick.
    same = os.path.join(args.work, "same")
    os.makedirs(same)
    picked = []
    for name, path in files.items():
        if name == "Fay.csv":
            continue
        if name == "Ben/History.csv":
            shutil.copy(path, os.path.join(same, "Ben.csv"))
            path = os.path.join(same, "Ben.csv")
        picked.append(path)
    picked.sort(key=lambda p: os.path.basename(p))
    desktop = os.path.join(args.work, "same.html")
    done = subprocess.run([args.tovelmi, "--class-report", desktop] + picked, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"--class-report of the picked files: {done.returncode} {done.stderr}")
    wanted = open(desktop, encoding="utf-8").read()

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass
    handler = functools.partial(Quiet, directory=args.site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        tab.goto(f"http://127.0.0.1:{server.server_address[1]}/index.html", timeout=90)
        wait_for(tab, "typeof Module === 'object' && TovelmiWeb.runtimeReady === true && "
                      "typeof Module._TovelmiMakeClassReport === 'function' && "
                      "typeof FS === 'object' && FS.analyzePath('/').exists", "the program to load")
        tab.set_files("document.getElementById('class-files')", picked)
        wait_for(tab, "document.getElementById('class-report').srcdoc.length > 0", "the class report in the page")
        shown = tab.evaluate("document.getElementById('class-report').srcdoc")
        if shown != wanted:
            at = next((k for k in range(min(len(shown), len(wanted))) if shown[k] != wanted[k]),
                      min(len(shown), len(wanted)))
            fail(f"the page's class report differs from the program's at {at}: "
                 f"{shown[at - 80:at + 80]!r} / {wanted[at - 80:at + 80]!r}")
        frame = tab.evaluate("""(() => { const f = document.getElementById('class-report');
            return {hidden: f.hidden, sandbox: f.getAttribute('sandbox'), ran: typeof window.pwned !== 'undefined'}; })()""")
        if frame != {"hidden": False, "sandbox": "", "ran": False}:
            fail(f"the class report's frame: {frame}")

        # "Save my practice file": the stored history, downloaded under today's name.
        downloads = os.path.join(args.work, "downloads")
        os.makedirs(downloads)
        browser.allow_downloads(downloads)
        stored = history(9, 2, slow_facts={(3, 7)}, day=3)
        tab.evaluate("FS.writeFile(UTF8ToString(Module._TovelmiHistoryFilePath()), %s), true" % repr(stored))
        tab.evaluate("document.getElementById('save-history').click(), true")
        name = "tovelmi-history-" + datetime.date.today().isoformat() + ".csv"
        deadline = time.time() + 20
        while time.time() < deadline and not os.path.exists(os.path.join(downloads, name)):
            time.sleep(0.05)
        if not os.path.exists(os.path.join(downloads, name)):
            fail(f"no {name} downloaded: {os.listdir(downloads)}")
        if open(os.path.join(downloads, name), encoding="utf-8").read() != stored:
            fail("the downloaded practice file is not the stored history")
    finally:
        server.shutdown()
    print(f"ok: the page's class report of {len(picked)} files equals the program's; the practice file downloads")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovelmi", required=True)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--picture")
    parser.add_argument("--site")
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    folder = os.path.join(args.work, "class")
    files = write_class(folder, clean=bool(args.picture))
    out = os.path.join(args.work, "class-report.html")
    operands = [folder] if args.picture else [folder, os.path.join(args.work, "absent.csv")]
    done = subprocess.run([args.tovelmi, "--class-report", out] + operands, capture_output=True, text=True,
                          timeout=60)
    if done.returncode != 0:
        fail(f"--class-report ended with {done.returncode}: {done.stderr}")
    if done.stdout != out + "\n":
        fail(f"--class-report printed {done.stdout!r}")
    page = open(out, encoding="utf-8").read()
    if not args.picture:
        for said in ("Fay.csv: it is a named pipe, not a file", "absent.csv: there is no such file"):
            if said not in done.stderr:
                fail(f"not said on the standard error: {said!r} in {done.stderr!r}")
        shown, usable = check_page(page, files)
        # Bad arguments: status 2, nothing written.
        for wrong in ([], [out]):
            bad = subprocess.run([args.tovelmi, "--class-report"] + wrong, capture_output=True, text=True)
            if bad.returncode != 2 or bad.stdout:
                fail(f"--class-report {wrong}: {bad.returncode} {bad.stdout!r}")
        unwritable = subprocess.run([args.tovelmi, "--class-report", os.path.join(args.work, "no", "x.html"),
                                     folder], capture_output=True, text=True)
        if unwritable.returncode != 1 or "cannot write the class report" not in unwritable.stderr:
            fail(f"an unwritable page: {unwritable.returncode} {unwritable.stderr!r}")

    if not args.chromium or args.chromium.endswith("NOTFOUND") or not os.path.exists(args.chromium):
        if os.environ.get("CI") or args.picture:
            fail("chromium is missing (tools/setup-debian.sh --test installs it)")
        print("chromium is missing: the page's numbers are right; its loading was not checked")
        return 77
    browser = None
    try:
        browser = Browser(args.chromium)
        tab = browser.new_page(width=1000, height=2400)
        tab.goto("file://" + out)
        outside = tab.evaluate("""({scripts: document.scripts.length,
            resources: performance.getEntriesByType('resource').length,
            links: document.querySelectorAll('[src],[href],link,iframe,object,embed,img').length,
            ran: typeof window.pwned !== 'undefined'})""")
        if outside != {"scripts": 0, "resources": 0, "links": 0, "ran": False}:
            fail(f"the page reaches outside itself or ran a script: {outside}")
        if not args.picture:
            names = tab.evaluate("Array.from(document.querySelectorAll('tr.learner')).map(r => r.cells[0].textContent)")
            if HOSTILE not in names:
                fail(f"the HTML name is not shown as its text: {names!r}")
        if args.picture:
            width = tab.evaluate("Math.ceil(document.querySelector('section').getBoundingClientRect().right) + 16")
            height = tab.evaluate("Math.ceil(document.querySelector('section').getBoundingClientRect().bottom) + 16")
            shot = tab.screenshot(clip={"x": 0, "y": 0, "width": width, "height": height})
            with open(args.picture, "wb") as f:
                f.write(shot)
            print("wrote " + args.picture)
            return 0
        if args.site:
            check_in_page(args, browser, tab, files)
    except DevToolsError as error:
        fail(f"the browser: {error}")
    finally:
        if browser is not None:
            browser.close()
    print(f"ok: 81 cells, {shown} learner rows ({usable} with practice), 10 slowest facts, nothing loaded or run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
