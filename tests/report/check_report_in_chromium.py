#!/usr/bin/env python3
"""The practice report in a real browser: headless Chromium opens the page written from the scripted history and
is asked through the DevTools protocol (tests/web/devtools.py, standard library only) for the 81 grid cells'
computed colours and texts, the slowest facts and the chart's points, which must equal a computation of their own
here from the history's text; the page must load nothing and run no script. With --screenshot, a picture of it."""
import argparse, math, os, shutil, subprocess, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "web"))
from devtools import Browser, DevToolsError  # noqa: E402

def fail(message):
    print("FAIL: " + message)
    sys.exit(1)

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
            # Its accuracy: the keys its products need (one a digit) over the digit keys typed.
            run = runs.setdefault(r[0], [0, 0, 0])
            run[0] = int(r[7]) if len(r) > 7 and r[7] else run[0] + int(r[5])
            run[1] += len(r[6])
            run[2] += len(str(int(r[3]) * int(r[4])))
    finished = [(s, runs[s][0], runs[s][2] / runs[s][1] * 100) for s in starts if s in runs]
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

    browser = None
    try:
        browser = Browser(args.chromium)
        tab = browser.new_page(width=760, height=1400)
        tab.goto("file://" + os.path.abspath(page))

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
            fail(f"accuracies {accuracies}, expected {[f'{a:.2f}' for _, _, a in finished]}")

        outside = tab.evaluate("""({scripts: document.scripts.length,
            resources: performance.getEntriesByType('resource').length,
            links: document.querySelectorAll('[src],[href],link,iframe,object,embed').length})""")
        if outside != {"scripts": 0, "resources": 0, "links": 0}:
            fail(f"the page reaches outside itself: {outside}")

        if args.screenshot:
            height = tab.evaluate("Math.ceil(document.documentElement.scrollHeight)")
            shot = tab.screenshot(clip={"x": 0, "y": 0, "width": 720, "height": height})
            with open(args.screenshot, "wb") as out:
                out.write(shot)
            print("wrote " + args.screenshot)
        print(f"ok: 81 cells, {len(wanted)} slowest facts, {len(points)} finished runs")
        return 0
    except DevToolsError as error:
        fail(f"the browser: {error}")
    finally:
        if browser is not None:
            browser.close()

if __name__ == "__main__":
    sys.exit(main())
