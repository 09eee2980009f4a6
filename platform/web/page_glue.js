// The page's side of the web backend, put before Emscripten's own code in tovelmi.js: the canvas and its
// integer scale, the keys as virtual-key codes, the end of the page's session, the wait that wakes on
// them, the single-instance lock, Web Audio, the kept files' place in IndexedDB and the practice report
// below the canvas. The C++ side reaches it through EM_JS calls on TovelmiWeb; nothing here runs on a timer
// or an animation frame of its own.
var TovelmiWeb = (function () {
  'use strict';

  const kFolder = '/tovelmi';  // the program's own folder, in memory
  const kStore = '/records';   // the IndexedDB file system (its database has this name) that keeps the records
  // The cue is fetched while the program itself is still being fetched and compiled.
  const cueBytes = typeof fetch === 'function'
    ? fetch('seikai01.wav').then((r) => (r.ok ? r.arrayBuffer() : null)).catch(() => null)
    : Promise.resolve(null);

  const web = {
    exitCode: null,      // WinMain's result once it has returned
    shownAt: null,       // performance.now() when the canvas was first shown with a frame in it
    sessionEnded: false, // the page has been hidden or left: the program is ending
  };

  // ---------------------------------------------------------------------------------------------------
  // Input: key events and the session's end, queued in arrival order for the pump.
  const queue = [];
  let wake = null;     // ends the program's current wait
  let running = false; // between start-up and WinMain's return

  function post(event) {
    queue.push(event);
    if (wake) wake();
  }

  const kFixedKeys = {
    Enter: 0x0D, NumpadEnter: 0x0D, ShiftLeft: 0x10, ShiftRight: 0x10, ControlLeft: 0x11, ControlRight: 0x11,
    AltLeft: 0x12, AltRight: 0x12, Escape: 0x1B, Backspace: 0x08, Tab: 0x09, Space: 0x20, CapsLock: 0x14,
    ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28, Home: 0x24, End: 0x23, PageUp: 0x21,
    PageDown: 0x22, Insert: 0x2D, Delete: 0x2E, Pause: 0x13, PrintScreen: 0x2C, MetaLeft: 0x5B, MetaRight: 0x5C,
    ContextMenu: 0x5D, NumpadMultiply: 0x6A, NumpadAdd: 0x6B, NumpadSubtract: 0x6D, NumpadDivide: 0x6F,
    NumLock: 0x90, ScrollLock: 0x91, Semicolon: 0xBA, Equal: 0xBB, Comma: 0xBC, Minus: 0xBD, Period: 0xBE,
    Slash: 0xBF, Backquote: 0xC0, BracketLeft: 0xDB, Backslash: 0xDC, BracketRight: 0xDD, Quote: 0xDE,
    IntlBackslash: 0xE2,
  };
  // The pad's keys 0 to 9 without NumLock: Insert, End, Down, Page Down, Left, Clear, Right, Home, Up, Page Up.
  const kPadNavigation = [0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21];

  // Main-row digits by their place (every layout gives 0x30 to 0x39), letters by what the layout prints
  // on them, the pad by NumLock as the browser reports it: a pad key that types a digit is a number key.
  // An on-screen keyboard's key has no physical place (its key code is 229 while it composes): a digit it
  // types is a number key, and what it has not yet told is no key at all.
  function virtualKey(event) {
    const code = event.code || '';
    let m = /^Digit([0-9])$/.exec(code);
    if (m) return 0x30 + Number(m[1]);
    m = /^Numpad([0-9])$/.exec(code);
    if (m) return /^[0-9]$/.test(event.key) ? 0x60 + Number(m[1]) : kPadNavigation[Number(m[1])];
    if (code === 'NumpadDecimal') return event.key === 'Delete' ? 0x2E : 0x6E;
    m = /^Key([A-Z])$/.exec(code);
    if (m) {
      const key = typeof event.key === 'string' && event.key.length === 1 ? event.key.toUpperCase() : '';
      return (key >= 'A' && key <= 'Z' ? key : m[1]).charCodeAt(0);
    }
    m = /^F([0-9]{1,2})$/.exec(code);
    if (m && Number(m[1]) >= 1 && Number(m[1]) <= 12) return 0x70 + Number(m[1]) - 1;
    if (Object.prototype.hasOwnProperty.call(kFixedKeys, code)) return kFixedKeys[code];
    if (code === '' || code === 'Unidentified') {
      if (/^[0-9]$/.test(event.key)) return 0x30 + Number(event.key);
      if (event.keyCode === 229) return 0;
      // Without a physical key code (some on-screen keyboards) the legacy key code is the virtual key.
      if (event.keyCode >= 0x08 && event.keyCode <= 0xFE) return event.keyCode;
    }
    return 0;
  }

  // Keys that move through the page (to the report below the canvas): the page keeps them outside a run.
  const kPageKeys = new Set([0x09, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28]);
  // A run changes the picture every frame (its clock); the title and the results do not. So a picture
  // presented within the last quarter second means a run is on.
  let lastPresent = -Infinity;
  const inRun = () => performance.now() - lastPresent < 250;

  function onKey(event) {
    if (!running) return;
    const vk = virtualKey(event);
    if (vk === 0) return;
    const down = event.type === 'keydown';
    if (down) resumeAudio();
    // Alt+Enter is the page's fullscreen, as it is the window's on the desktop.
    if (vk === 0x0D && event.altKey) {
      if (down && !event.repeat) toggleFullscreen();
      event.preventDefault();
      return;
    }
    const key = typeof event.key === 'string' && [...event.key].length === 1 ? event.key.codePointAt(0) : 0;
    post({ kind: down ? 1 : 2, vk, repeat: event.repeat ? 1 : 0, alt: event.altKey ? 1 : 0,
           shift: event.shiftKey ? 1 : 0, character: key });
    // The key woke the audio so that a cue it brings starts sooner; without one it sleeps again.
    if (down) restAudio(kAudioKeyRest);
    // The browser keeps its shortcuts (Ctrl, Meta, the function keys); the game's keys are the game's, and
    // outside a run the page's own moving keys still move the page.
    if (event.ctrlKey || event.metaKey || (vk >= 0x70 && vk <= 0x7B)) return;
    if (!inRun() && kPageKeys.has(vk)) return;
    event.preventDefault();
  }

  // A button of the pad is its key: pressed and released through the same queue as the keyboard's.
  const kPadKeys = { Enter: 0x0D, Esc: 0x1B, Shift: 0x10 };
  function padKey(label) {
    const vk = /^[0-9]$/.test(label) ? 0x30 + Number(label) : kPadKeys[label];
    if (!running || !vk) return;
    resumeAudio();
    const character = vk >= 0x30 && vk <= 0x39 ? vk : 0;
    post({ kind: 1, vk, repeat: 0, alt: 0, shift: 0, character });
    post({ kind: 2, vk, repeat: 0, alt: 0, shift: 0, character: 0 });
    restAudio(kAudioKeyRest);
  }

  function toggleFullscreen() {
    const page = document.documentElement;
    try {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else if (page.requestFullscreen) page.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
    } catch (e) {
      // no fullscreen here
    }
  }

  // The page's end of session: the page is being left (closed, reloaded, navigated away). The program
  // closes its window as at log-off, and so saves. Being hidden is not an end: another tab of the same page
  // hides this one, and the running game must go on. A page that comes back from the back-forward cache
  // after its program ended starts afresh.
  function endSession() {
    if (!running || web.sessionEnded) return;
    web.sessionEnded = true;
    post({ kind: 3 });
  }
  function onShown() {
    if (web.sessionEnded) location.reload();
  }

  // ---------------------------------------------------------------------------------------------------
  // The canvas.
  let canvas = null;
  let context = null;

  // The pad shows where the main pointer is a finger, and anywhere once the page has been touched.
  let touched = false;
  function padWanted() {
    return touched || (typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches);
  }

  // The largest whole scale at which the canvas, the pad (below it when the page is upright, beside it
  // when it lies) and the lines under the canvas fit in the page's real client area (no scroll bar gutter).
  function fit() {
    const page = document.documentElement;
    const pad = document.getElementById('pad');
    const showPad = running && padWanted() && pad !== null;
    const lying = page.clientWidth > page.clientHeight;
    document.body.classList.toggle('touch', showPad);
    document.body.classList.toggle('lying', lying);
    if (pad) pad.hidden = !showPad;
    if (!canvas) return;
    const below = document.getElementById('below');
    const under = below ? below.offsetHeight : 0;
    let width = page.clientWidth;
    let height = page.clientHeight - 2 * under;
    if (showPad) {
      if (lying) width -= pad.offsetWidth + 16;
      else height -= pad.offsetHeight + 16;
    }
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(Math.min(width * ratio / canvas.width, height * ratio / canvas.height)));
    canvas.style.width = (canvas.width * scale / ratio) + 'px';
    canvas.style.height = (canvas.height * scale / ratio) + 'px';
    web.scale = scale;
  }

  web.createCanvas = function (width, height, title) {
    canvas = document.getElementById('screen');
    if (!canvas) return 0;
    canvas.width = width;
    canvas.height = height;
    context = canvas.getContext('2d', { alpha: false });
    if (!context) return 0;
    if (title) document.title = title;
    canvas.style.visibility = 'hidden';
    fit();
    return 1;
  };

  // The page's size for the program (its screen), kept in the program's memory at `pointer` and written
  // again on each resize.
  web.watchPageSize = function (pointer) {
    const write = () => {
      HEAP32[(pointer >> 2) + 0] = window.innerWidth | 0;
      HEAP32[(pointer >> 2) + 1] = window.innerHeight | 0;
    };
    write();
    window.addEventListener('resize', write);
  };

  // Once the game shows, the service worker keeps the page's files for the next visit, offline too.
  function keepForOffline() {
    try {
      if (typeof navigator === 'undefined' || !navigator.serviceWorker || !window.isSecureContext) return;
      navigator.serviceWorker.register('sw.js', { updateViaCache: 'none' }).catch(() => {});
    } catch (e) {
      // no service workers here: the page loads from the network each time
    }
  }

  web.showCanvas = function (visible) {
    if (!canvas) return;
    canvas.style.visibility = visible ? 'visible' : 'hidden';
    if (visible) {
      canvas.focus();
      if (web.shownAt === null) {
        web.shownAt = performance.now();
        web.notice('');
        keepForOffline();
      }
    }
  };

  // RGBA bytes of a rectangle, placed at (x, y) exactly: no smoothing, no scaling in the canvas itself.
  // The program sends only the rows that changed, and nothing when the picture is the one shown.
  web.present = function (pointer, x, y, width, height) {
    if (!context) return;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(bytes, width, height), x, y);
    lastPresent = performance.now();
    web.presentedRows += height;
  };
  web.presentedRows = 0;

  web.setIcon = function (pointer, width, height) {
    const icon = document.createElement('canvas');
    icon.width = width;
    icon.height = height;
    const c = icon.getContext('2d');
    if (!c) return;
    c.putImageData(new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4), width, height), 0, 0);
    let link = document.querySelector('link[rel="icon"]');
    if (!link) {
      link = document.createElement('link');
      link.rel = 'icon';
      document.head.appendChild(link);
    }
    link.href = icon.toDataURL('image/png');
  };

  // A second instance shows one line instead of the game, and takes over once the other page is gone.
  web.refuse = function () {
    const line = document.createElement('p');
    line.id = 'refused';
    line.textContent = 'already running in another tab';
    const stage = document.getElementById('stage');
    if (stage) {
      stage.replaceChildren(line);
    } else {
      document.body.appendChild(line);
    }
    const report = document.getElementById('report');
    if (report) report.remove();
    awaitTakeOver();
  };

  // A line of the page's own under the canvas (the program loading, a save the browser refused); a failure
  // to start replaces the canvas with it.
  web.notice = function (text, failed) {
    const notice = document.getElementById('notice');
    if (notice) {
      notice.textContent = text;
      notice.hidden = text === '';
      notice.classList.toggle('failed', !!failed);
    }
    if (failed) {
      const screen = document.getElementById('screen');
      if (screen) screen.hidden = true;
      const legend = document.getElementById('legend');
      if (legend) legend.hidden = true;
    }
    fit();
  };

  // Why the program cannot start here, and what to do, or null.
  function cannotStart() {
    if (typeof location !== 'undefined' && location.protocol === 'file:') {
      return 'The game cannot start from a file opened in the browser. Serve its folder over http ' +
             '(for example "python3 -m http.server" in that folder) and open http://localhost:8000/.';
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.validate !== 'function') {
      return 'This browser cannot run the game: it has no WebAssembly. Use a current Firefox, Chromium, Edge or Safari.';
    }
    // The smallest module with a SIMD instruction: (func (result v128) (v128.const i32x4 0 0 0 0)).
    const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0,
                                 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);
    if (!WebAssembly.validate(simd)) {
      return 'This browser cannot run the game: it has no WebAssembly SIMD. Update the browser (any from 2021 on) ' +
             'and reload the page.';
    }
    return null;
  }
  web.cannotStart = cannotStart;

  // ---------------------------------------------------------------------------------------------------
  // The practice report under the canvas: markup the program made from the history (its own style element and
  // section, no script, nothing that takes the focus). Setting it leaves the focus and the keys where they are.
  web.reportsShown = 0;

  web.wantsReport = function () {
    return !web.sessionEnded && document.getElementById('report') ? 1 : 0;
  };

  // The game's state as text in the page's polite live region, for a screen reader to follow a run.
  web.stateLines = 0;
  web.stateText = function (text) {
    const region = document.getElementById('state');
    if (!region) return;
    region.textContent = text;
    web.stateLines++;
  };

  web.showReport = function (html) {
    const report = document.getElementById('report');
    if (!report) return;
    report.innerHTML = html;
    web.reportsShown++;
  };

  // ---------------------------------------------------------------------------------------------------
  // The pump's side: the next event, and the wait for one.
  web.nextEvent = function (out) {
    const event = queue.shift();
    if (!event) return 0;
    HEAP32[(out >> 2) + 0] = event.kind;
    HEAP32[(out >> 2) + 1] = event.vk || 0;
    HEAP32[(out >> 2) + 2] = (event.repeat || 0) | ((event.alt || 0) << 1) | ((event.shift || 0) << 2);
    HEAP32[(out >> 2) + 3] = event.character || 0;
    return event.kind;
  };

  // The waits call `done` straight from the event that ends them, so the program runs on inside that event's
  // handler: on leaving the page it reaches its save while the page is still there (promise reactions queued
  // in a page's last handler may never run).
  // Wakes with 1 as soon as an event is queued, with 0 after `timeout` ms (negative: no limit, and no timer).
  web.waitForEvents = function (timeout, done) {
    if (queue.length > 0) {
      done(1);
      return;
    }
    let timer = null;
    wake = () => {
      wake = null;
      if (timer !== null) clearTimeout(timer);
      done(1);
    };
    if (timeout >= 0) {
      timer = setTimeout(() => {
        wake = null;
        done(0);
      }, timeout);
    }
  };

  // Sleep: a timer, cut short when the session ends.
  web.sleep = function (milliseconds, done) {
    if (web.sessionEnded) {
      done();
      return;
    }
    const timer = setTimeout(() => {
      wake = null;
      done();
    }, milliseconds);
    wake = () => {
      if (!web.sessionEnded) return;
      wake = null;
      clearTimeout(timer);
      done();
    };
  };

  web.now = function () {
    return performance.now() >>> 0;
  };

  // ---------------------------------------------------------------------------------------------------
  // Single instance: an exclusive Web Lock of the mutex's name for this origin. A page that is just going
  // away (a reload) may still hold it for a moment, so a held lock is waited for briefly before giving up.
  // Where there are no Web Locks (a plain-http origin other than localhost) the pages of the origin ask one
  // another on a BroadcastChannel: a holder answers, and of two pages claiming at once the earlier claim wins.
  const locks = new Map();
  let nextLock = 1;
  const kLockPatience = 1500;
  const kClaimWait = 200;  // how long a claim waits for a holder's answer
  const pageId = Math.random().toString(36).slice(2) + Date.now().toString(36);

  function acquireWebLock(name) {
    return new Promise((resolve) => {
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), kLockPatience);
      navigator.locks.request(name, { mode: 'exclusive', signal: abort.signal }, () => {
        clearTimeout(timer);
        const id = nextLock++;
        return new Promise((release) => {
          locks.set(id, release);
          resolve(id);
        });
      }).catch((error) => {
        clearTimeout(timer);
        resolve(error && error.name === 'AbortError' ? 0 : -1);
      });
    });
  }

  function acquireChannelLock(name) {
    return new Promise((resolve) => {
      const channel = new BroadcastChannel('tovelmi-lock:' + name);
      const claim = { at: Date.now(), id: pageId };
      const earlier = (other) => other.at < claim.at || (other.at === claim.at && other.id < claim.id);
      let state = 'claiming';
      let heldElsewhere = false;
      let settle = null;
      const finish = () => {
        if (state !== 'claiming') return;
        if (heldElsewhere) {
          state = 'refused';
          channel.close();
          resolve(0);
          return;
        }
        state = 'held';
        const id = nextLock++;
        locks.set(id, () => {
          state = 'released';
          channel.postMessage({ kind: 'released', id: pageId });
          channel.close();
        });
        resolve(id);
      };
      channel.onmessage = (event) => {
        const message = event.data || {};
        if (message.kind === 'ask') {
          if (state === 'held') channel.postMessage({ kind: 'held', id: pageId });
          else if (state === 'claiming' && !earlier(message)) channel.postMessage({ kind: 'held', id: pageId });
        } else if (message.kind === 'held' && state === 'claiming') {
          heldElsewhere = true;
        } else if (message.kind === 'released' && state === 'claiming') {
          // a page going away (a reload): the claim starts its wait again
          heldElsewhere = false;
          clearTimeout(settle);
          settle = setTimeout(finish, kClaimWait);
        }
      };
      channel.postMessage({ kind: 'ask', at: claim.at, id: pageId });
      settle = setTimeout(finish, kClaimWait);
    });
  }

  // Resolves a lock id (> 0), 0 when another page holds the lock, -1 when there is no lock here.
  web.lockKind = 'none';
  web.acquireLock = function (name) {
    web.lockName = name;
    if (navigator.locks && typeof AbortController === 'function') {
      web.lockKind = 'web';
      return acquireWebLock(name);
    }
    if (typeof BroadcastChannel === 'function') {
      web.lockKind = 'channel';
      return acquireChannelLock(name);
    }
    return Promise.resolve(-1);
  };

  web.releaseLock = function (id) {
    const release = locks.get(id);
    if (!release) return;
    locks.delete(id);
    release();
  };

  // A refused page waits for the page that holds the lock to go, then starts the game afresh.
  function awaitTakeOver() {
    const name = web.lockName;
    if (!name) return;
    if (web.lockKind === 'web') {
      navigator.locks.request(name, { mode: 'exclusive' }, () => {
        location.reload();
        return new Promise(() => {});
      }).catch(() => {});
    } else if (web.lockKind === 'channel') {
      const channel = new BroadcastChannel('tovelmi-lock:' + name);
      channel.onmessage = (event) => {
        if (event.data && event.data.kind === 'released') {
          channel.close();
          location.reload();
        }
      };
    }
  }

  // ---------------------------------------------------------------------------------------------------
  // Sound: one AudioContext, wave files decoded once, one source heard at a time. The context sleeps
  // (suspended) once nothing has been heard for kAudioRest ms, as the desktop closes its device, and is
  // woken on the next key, touch or cue; a cue started while it wakes is heard as soon as it is awake.
  const audio = { context: null, buffers: [], current: null, pending: null, rest: null };
  const kAudioRest = 20;
  // A key wakes the context before the program has seen it (the cue may come a frame later): it sleeps
  // again after this long without a cue.
  const kAudioKeyRest = 250;

  function resumeAudio() {
    if (audio.rest !== null) {
      clearTimeout(audio.rest);
      audio.rest = null;
    }
    if (audio.context && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
  }

  // (No default parameter: Emscripten's minifier renames what one refers to.)
  function restAudio(delay) {
    if (audio.rest !== null) clearTimeout(audio.rest);
    audio.rest = setTimeout(() => {
      audio.rest = null;
      if (audio.context && audio.current === null && audio.pending === null && audio.context.state === 'running')
        audio.context.suspend().catch(() => {});
    }, delay === undefined ? kAudioRest : delay);
  }

  web.audioState = function () {
    return audio.context ? audio.context.state : 'none';
  };

  web.openAudio = function () {
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (typeof Context !== 'function') return 0;
      audio.context = new Context();
      // Nothing is heard yet: the context sleeps until a cue.
      if (audio.context.state === 'running') audio.context.suspend().catch(() => {});
      return 1;
    } catch (e) {
      audio.context = null;
      return 0;
    }
  };

  web.closeAudio = function () {
    web.haltAudio();
    if (audio.context) audio.context.close().catch(() => {});
    audio.context = null;
    audio.buffers = [];
  };

  function play(index, loop) {
    const source = audio.context.createBufferSource();
    source.buffer = audio.buffers[index];
    source.loop = loop;
    source.connect(audio.context.destination);
    source.onended = () => {
      if (audio.current !== source) return;
      audio.current = null;
      restAudio();
    };
    resumeAudio();
    source.start();
    audio.current = source;
  }

  // Decoding runs in the background; a sound started before it is done is heard once it is.
  web.prepareSound = function (pointer, length) {
    if (!audio.context) return -1;
    const index = audio.buffers.length;
    audio.buffers.push(null);
    const bytes = HEAPU8.slice(pointer, pointer + length);
    const context = audio.context;
    try {
      context.decodeAudioData(bytes.buffer, (buffer) => {
        if (audio.context !== context) return;
        audio.buffers[index] = buffer;
        const pending = audio.pending;
        if (pending && pending.index === index) {
          audio.pending = null;
          play(index, pending.loop);
        }
      }, () => {
        if (audio.context === context) audio.buffers[index] = false;
      });
    } catch (e) {
      audio.buffers[index] = false;
    }
    return index;
  };

  // A new start cuts off what is heard and plays from the beginning.
  web.startSound = function (index, loop) {
    web.haltAudio();
    if (!audio.context || index < 0 || index >= audio.buffers.length) return 0;
    const buffer = audio.buffers[index];
    if (buffer === false) return 0;
    try {
      if (buffer === null) audio.pending = { index, loop: loop !== 0 };
      else play(index, loop !== 0);
      return 1;
    } catch (e) {
      return 0;
    }
  };

  web.haltAudio = function () {
    audio.pending = null;
    const current = audio.current;
    audio.current = null;
    if (current) {
      restAudio();
      try {
        current.stop();
      } catch (e) {
        // already ended
      }
    }
  };

  web.soundPlaying = function () {
    return audio.current !== null || audio.pending !== null ? 1 : 0;
  };

  // ---------------------------------------------------------------------------------------------------
  // Files: the program's folder is in memory; what it keeps between visits lives in an IndexedDB file system
  // of its own, read in before the program starts. The two are apart because Emscripten's fsync on an
  // IndexedDB file system syncs the whole of it, over several steps, which would not finish while the page
  // is being left. A replaced file is written to the database in one transaction issued at once (so also in
  // the page's last event), and the save succeeds when that transaction has completed.
  const kKeptFiles = ['Save.dat', 'History.csv'];

  // What a kept file must look like to be taken: the records' two tags with a number in the first, the
  // history's header line. A copy that is not (a damaged mirror, say) never wins over one that is.
  const latin1 = (bytes) => {
    const parts = [];
    for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    return parts.join('');
  };
  // The records' time and accuracy as the program reads them (the first "<DATA" tag, then "<DATAB"), or null.
  function readRecord(bytes) {
    const text = latin1(bytes.subarray(0, 4096));
    const tag = (name) => {
      const open = text.indexOf('<' + name);
      if (open < 0) return null;
      const start = text.indexOf('>', open);
      if (start < 0) return null;
      const end = text.indexOf('</' + name + '>', start + 1);
      return end < 0 ? null : text.slice(start + 1, end);
    };
    const time = tag('DATA');
    const accuracy = tag('DATAB');
    if (time === null || accuracy === null || !/^\s*[-+]?[0-9]+/.test(time) || !/^\s*[-+]?[0-9.]+/.test(accuracy)) return null;
    return { time: parseInt(time, 10) >>> 0, accuracy: parseFloat(accuracy) };
  }
  const kHistoryHeader = 'run_start,';
  function parses(name, bytes) {
    if (name === 'Save.dat') return readRecord(bytes) !== null;
    if (name === 'History.csv') return latin1(bytes.subarray(0, kHistoryHeader.length)) === kHistoryHeader;
    return true;
  }
  // The record rule: a shorter time of more than 100 ms, or the same time more accurately.
  function better(a, b) {
    return (a.time < b.time && a.time > 100) || (a.time === b.time && a.accuracy > b.accuracy);
  }

  // Puts the newer of the database's and the mirror's copy of a kept file into the program's folder; a copy
  // that does not parse is taken only when the other does not either.
  async function restore(name) {
    const kept = kStore + '/' + name;
    const stored = FS.analyzePath(kept).exists ? { time: FS.stat(kept).mtime.getTime(), bytes: FS.readFile(kept) } : null;
    const mirrored = readMirror(name);
    const good = (copy) => copy !== null && parses(name, copy.bytes);
    let newest;
    if (good(stored) !== good(mirrored)) newest = good(stored) ? stored : mirrored;
    else newest = mirrored && (!stored || mirrored.time > stored.time) ? mirrored : stored;
    if (!newest) return;
    const file = kFolder + '/' + name;
    FS.writeFile(file, newest.bytes);
    FS.utime(file, newest.time, newest.time);
    // A save that only the mirror holds (made in a page's last event) reaches the database now; a damaged
    // mirror is set right from the database.
    if (newest === mirrored) await new Promise((resolve) => web.persistFile(file, resolve));
    else if (mirrored && !good(mirrored)) writeMirror(name, stored.time, stored.bytes);
  }

  web.prepare = async function () {
    FS.mkdir(kFolder);
    try {
      FS.mkdir(kStore);
      FS.mount(IDBFS, {}, kStore);
      await new Promise((resolve) => FS.syncfs(true, () => resolve()));
      for (const name of kKeptFiles) {
        try {
          await restore(name);
        } catch (e) {
          // a kept file that cannot be read in: the program starts without it, the others are still read
        }
      }
    } catch (e) {
      // no persistent storage (a private window may refuse it): the records live for this page only
    }
    const bytes = await cueBytes;
    if (bytes) {
      try {
        FS.writeFile(kFolder + '/seikai01.wav', new Uint8Array(bytes));
      } catch (e) {
        // no cue: the game plays silently
      }
    }
    running = true;
    fit();
  };

  // A browser drops the IndexedDB transactions of a page that is going away, even those issued in its last
  // event; localStorage is written at once. So each kept file is also mirrored there, and at start-up the
  // newer of the two is taken. localStorage is small (a few MiB for the origin, as text): a file larger than
  // kMirrorLimit (a long history) is kept by the database alone, and its older mirror is dropped.
  const kMirrorLimit = 512 * 1024;
  const mirrorKey = (name) => 'tovelmi:' + kStore + '/' + name;
  function writeMirror(name, time, bytes) {
    try {
      if (bytes.length > kMirrorLimit) {
        localStorage.removeItem(mirrorKey(name));
        return false;
      }
      localStorage.setItem(mirrorKey(name), JSON.stringify({ time, data: btoa(latin1(bytes)) }));
      return true;
    } catch (e) {
      // no localStorage here, or it is full: the database alone keeps the file
      try {
        localStorage.removeItem(mirrorKey(name));
      } catch (ignored) {
        // no localStorage at all
      }
      return false;
    }
  }
  function readMirror(name) {
    try {
      const item = JSON.parse(localStorage.getItem(mirrorKey(name)));
      if (!item || typeof item.time !== 'number' || typeof item.data !== 'string') return null;
      return { time: item.time, bytes: Uint8Array.from(atob(item.data), (c) => c.charCodeAt(0)) };
    } catch (e) {
      return null;
    }
  }

  // Another page of this origin may have kept a file since this one read it in (where there is no lock to
  // keep it away). So the mirror, which every page writes at once, is read again before a save: a better
  // record there is kept (and taken into the program's folder), and runs of the history that only it
  // holds join this page's, in the order of their start.
  function mergeKept(name, path, contents) {
    const other = readMirror(name);
    if (!other || !parses(name, other.bytes)) return contents;
    if (name === 'Save.dat') {
      const mine = readRecord(contents);
      const theirs = readRecord(other.bytes);
      if (mine && theirs && better(theirs, mine)) {
        FS.writeFile(path, other.bytes);
        return other.bytes;
      }
      return contents;
    }
    if (name !== 'History.csv' || !parses(name, contents)) return contents;
    const runs = (text) => {
      const found = new Map();
      const lines = text.split('\n');
      for (const line of lines.slice(1)) {
        if (line === '') continue;
        const start = line.slice(0, line.indexOf(','));
        if (!found.has(start)) found.set(start, []);
        found.get(start).push(line);
      }
      return { header: lines[0], found };
    };
    const mine = runs(latin1(contents));
    const theirs = runs(latin1(other.bytes));
    let added = false;
    theirs.found.forEach((lines, start) => {
      if (!mine.found.has(start)) {
        mine.found.set(start, lines);
        added = true;
      }
    });
    if (!added) return contents;
    const starts = [...mine.found.keys()].sort();
    let text = mine.header + '\n';
    for (const start of starts) text += mine.found.get(start).join('\n') + '\n';
    const merged = Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xFF);
    FS.writeFile(path, merged);
    return merged;
  }

  // When neither the database nor localStorage takes a file, the page says so once.
  let refusedNoticeShown = false;
  function storageRefused() {
    if (refusedNoticeShown) return;
    refusedNoticeShown = true;
    web.notice('your record cannot be kept in this browser');
  }

  // Calls done(1) once the file's transaction has completed, done(0) when it cannot be stored. On a page
  // that is being left the database's transaction may never complete: the mirror is written at once and the
  // save counts as made, so the next file's mirror (the history after the records) is written too.
  web.persistFile = function (path, done) {
    const name = path.startsWith(kFolder + '/') ? path.slice(kFolder.length + 1) : '';
    let entry;
    try {
      if (name === '' || name.includes('/') || typeof IDBFS === 'undefined') throw new Error('not a kept file');
      const stat = FS.stat(path);
      const contents = mergeKept(name, path, FS.readFile(path));
      entry = { timestamp: stat.mtime, mode: stat.mode, contents };
    } catch (e) {
      done(0);
      return;
    }
    const mirrored = writeMirror(name, entry.timestamp.getTime(), entry.contents);
    let finished = false;
    const finish = (result) => {
      if (finished) return;
      finished = true;
      if (result === 0 && !mirrored) storageRefused();
      done(result !== 0 || mirrored ? 1 : 0);
    };
    const ending = web.sessionEnded;
    IDBFS.getDB(kStore, (error, db) => {
      if (error) {
        finish(0);
        return;
      }
      try {
        const transaction = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        transaction.objectStore(IDBFS.DB_STORE_NAME).put(entry, kStore + '/' + name);
        if (typeof transaction.commit === 'function') transaction.commit();
        transaction.oncomplete = () => finish(1);
        transaction.onabort = () => finish(0);
      } catch (e) {
        finish(0);
      }
    });
    if (ending && mirrored) finish(1);
  };

  // ---------------------------------------------------------------------------------------------------
  // The kind of the next run, from the controls below the canvas: "" (all 81), "tables 7,8" or "slowest 20",
  // read by the program at each run's start. The page's storage remembers the choice; the address
  // (?tables=7,8 or ?slowest=20) gives one, so that a link can hand a practice out.
  const kPracticeKey = 'tovelmi-practice';
  web.practiceChoice = function () {
    const form = document.getElementById('practice');
    if (!form) return '';
    const kind = form.querySelector('input[name=kind]:checked');
    if (!kind || kind.value === 'all') return '';
    if (kind.value === 'slowest') return 'slowest ' + document.getElementById('practice-count').value;
    const tables = [...form.querySelectorAll('#practice-tables input:checked')].map((box) => box.value);
    return tables.length === 0 ? '' : 'tables ' + tables.join(',');
  };
  function showPracticeChoice(text) {
    const form = document.getElementById('practice');
    const [kind, value] = String(text || '').split(' ');
    const known = kind === 'tables' || kind === 'slowest';
    for (const radio of form.querySelectorAll('input[name=kind]')) radio.checked = radio.value === (known ? kind : 'all');
    const tables = kind === 'tables' ? String(value).split(',') : [];
    for (const box of form.querySelectorAll('#practice-tables input')) box.checked = tables.includes(box.value);
    if (kind === 'slowest' && value) document.getElementById('practice-count').value = value;
  }
  function setUpPractice() {
    const form = document.getElementById('practice');
    if (!form) return;
    const address = new URLSearchParams(location.search);
    let text = null;
    if (address.has('tables')) text = 'tables ' + address.get('tables');
    else if (address.has('slowest')) text = 'slowest ' + (address.get('slowest') || '20');
    try {
      if (text === null) text = localStorage.getItem(kPracticeKey);
    } catch (e) {
      // no storage: the controls start at all 81
    }
    showPracticeChoice(text);
    const remember = () => {
      try {
        localStorage.setItem(kPracticeKey, web.practiceChoice());
      } catch (e) {
        // no storage: the choice holds for this page only
      }
    };
    form.addEventListener('change', (event) => {
      // Ticking a table picks the tables kind, changing the count the slowest.
      if (event.target.type === 'checkbox' && event.target.checked) form.querySelector('input[value=tables]').checked = true;
      if (event.target.id === 'practice-count') form.querySelector('input[value=slowest]').checked = true;
      remember();
    });
    form.addEventListener('submit', (event) => event.preventDefault());
    if (address.has('tables') || address.has('slowest')) remember();
  }

  web.finish = function (code) {
    running = false;
    web.exitCode = code;
    if (code === -1) web.refuse();
  };

  // The pad under or beside the canvas: a button for each key the game needs, answering as the finger
  // lands (no click delay), and a fullscreen button.
  function buildPad() {
    const pad = document.getElementById('pad');
    if (!pad || pad.childElementCount > 0) return;
    for (const label of ['1', '2', '3', '4', '5', '6', '7', '8', '9', 'Esc', '0', 'Enter', 'Shift']) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.dataset.key = label;
      button.tabIndex = -1;
      pad.appendChild(button);
    }
    const full = document.createElement('button');
    full.type = 'button';
    full.textContent = 'Full screen';
    full.id = 'fullscreen';
    full.tabIndex = -1;
    pad.appendChild(full);
    pad.addEventListener('pointerdown', (event) => {
      const button = event.target.closest('button');
      if (!button) return;
      event.preventDefault();
      if (button.id === 'fullscreen') toggleFullscreen();
      else padKey(button.dataset.key);
    });
    // The press was taken on the way down; a click that follows does nothing more.
    pad.addEventListener('click', (event) => event.preventDefault());
  }

  if (typeof window !== 'undefined') {
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('resize', fit);
    window.addEventListener('pagehide', endSession);
    window.addEventListener('pageshow', (event) => {
      if (event.persisted) onShown();
    });
    document.addEventListener('pointerdown', (event) => {
      if (event.pointerType === 'touch' && !touched) {
        touched = true;
        fit();
      }
      if (canvas && !(event.target instanceof Element && event.target.closest('#controls, #report'))) canvas.focus();
    });
    if (typeof document !== 'undefined') {
      const start = () => {
        buildPad();
        setUpPractice();
        const why = cannotStart();
        if (why) web.notice(why, true);
      };
      if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
      else start();
    }
  }
  web.folder = kFolder;
  web.store = kStore;
  return web;
})();

// A program that cannot be fetched or compiled ends here: the page says why instead of staying blank.
if (typeof Module !== 'undefined') {
  // The program's exported functions answer only once its runtime is up (before that they fail on the
  // missing instance): the page's own buttons wait for this.
  Module.onRuntimeInitialized = function () {
    TovelmiWeb.runtimeReady = true;
  };
  Module.onAbort = function (what) {
    TovelmiWeb.notice(TovelmiWeb.cannotStart() ||
                      'The game could not be loaded (' + String(what).slice(0, 200) + '). Reload the page to try again.', true);
  };
}
