#!/usr/bin/env python3
"""The browser build's cost at rest, and its cue's delay: Debian's Chromium, headless, with the built page.

  bench/web_browser_cpu.py <built web folder> [seconds]

Measures the whole browser's processor time (every process of its tree, from /proc) while it shows, in turn,
about:blank, the game's title waiting for a key, and the title after Esc (the game drawing it every frame),
and a bare page waking 30 times a second, each for the same stretch, and prints each as a share of one core
and against about:blank measured in the same run. Then the time from a key's event to its cue's start in the page (the context woken first when it
slept), for cues with the context asleep between them and for cues with the context kept awake."""
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
os.environ.setdefault("TOVELMI_WEB_SITE", sys.argv[1] if len(sys.argv) > 1 else "")
import browser_test as T  # noqa: E402
from devtools import Browser  # noqa: E402

SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
TICKS = os.sysconf("SC_CLK_TCK")


def tree(root):
    """The process ids of root and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(root):
    total = 0
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICKS


def share(browser, settle=2.0):
    time.sleep(settle)
    start_cpu, start = cpu_seconds(browser.process.pid), time.time()
    time.sleep(SECONDS)
    return (cpu_seconds(browser.process.pid) - start_cpu) / (time.time() - start) * 100


# Times from each key-down to its cue's start, kept in the page: the event's own time stamp, the moment
# start() is called and, when the context was asleep, the moment it is running again (the later is the onset).
ONSET = r"""
(() => {
  window.__onsets = [];
  let keyAt = null;
  addEventListener('keydown', (e) => { keyAt = performance.now(); }, true);
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    const context = this.context;
    const startedAt = performance.now();
    const key = keyAt;
    if (context.state === 'running') window.__onsets.push(startedAt - key);
    else {
      const wait = () => context.state === 'running' ? window.__onsets.push(performance.now() - key) : setTimeout(wait, 0);
      context.addEventListener('statechange', () => { if (context.state === 'running') wait(); }, { once: true });
    }
    return start.apply(this, args);
  };
})();
"""
AWAKE = "AudioContext.prototype.suspend = function () { return Promise.resolve(); };"


def cue_onsets(browser, site, awake):
    context = browser.new_context()
    try:
        page = T.open_page(browser, context, scripts=[ONSET] + ([AWAKE] if awake else []))
        T.start_game(page, site.origin)
        page.press("Enter")
        for n in range(20):
            _, problem = T.wait_for(page, lambda f: (lambda p: p if p["a"] != 0 and p["solved"] == n else None)(
                T.parse_play(T.read_screen(f, T.PLAY_TEXTS))), f"problem {n + 1}")
            time.sleep(0.3)  # a pace at which the context has gone to sleep again
            for d in str(problem["a"] * problem["b"]):
                page.press(f"Digit{d}")
        time.sleep(0.3)
        onsets = sorted(page.evaluate("window.__onsets"))
        return onsets
    finally:
        browser.close_context(context)


def main():
    if not T.SITE or not os.path.exists(os.path.join(T.SITE, "index.html")):
        print(__doc__)
        return 2
    site = T.Site()
    browser = Browser(T.CHROMIUM)
    try:
        page = T.open_page(browser)
        page.goto("about:blank")
        blank = share(browser)
        T.start_game(page, site.origin)
        T.wait_for(page, T.is_title, "the title")
        title = share(browser)
        page.press("Enter")
        T.wait_for(page, T.playing, "a run")
        page.press("Escape")
        T.wait_for(page, T.is_title, "the polling title")
        polling = share(browser)
        page.goto("about:blank")
        blank_again = share(browser)
        # The floor of any page that wakes 30 times a second: an empty timer loop on the same server.
        page.goto(f"{site.origin}/blank.html")
        page.evaluate("(function tick() { setTimeout(tick, 33); })()")
        timer = share(browser)
        page.close()
        base = (blank + blank_again) / 2
        print(f"whole browser, {SECONDS:.0f} s each, % of one core:")
        print(f"  about:blank            {base:6.2f} %  (before {blank:.2f}, after {blank_again:.2f})")
        print(f"  title waiting          {title:6.2f} %  {title - base:+.2f} points, {title / base if base else float('inf'):.2f}x about:blank")
        print(f"  title after Esc        {polling:6.2f} %  {polling - base:+.2f} points, {polling / base if base else float('inf'):.2f}x about:blank")
        print(f"  a bare 30 fps timer    {timer:6.2f} %  {timer - base:+.2f} points, {timer / base if base else float('inf'):.2f}x about:blank")
        for awake in (True, False):
            onsets = cue_onsets(browser, site, awake)
            if onsets:
                median = onsets[len(onsets) // 2]
                p95 = onsets[min(len(onsets) - 1, int(len(onsets) * 0.95))]
                print(f"  key -> cue start, context {'kept awake' if awake else 'asleep between cues'}: "
                      f"median {median:.1f} ms, p95 {p95:.1f} ms over {len(onsets)} cues")
    finally:
        browser.close()
        site.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
