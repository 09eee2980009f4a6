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
    // Without a physical key code (some on-screen keyboards) the legacy key code is the virtual key.
    if ((code === '' || code === 'Unidentified') && event.keyCode >= 0x08 && event.keyCode <= 0xFE) return event.keyCode;
    return 0;
  }

  function onKey(event) {
    if (!running) return;
    const vk = virtualKey(event);
    if (vk === 0) return;
    const down = event.type === 'keydown';
    if (down) resumeAudio();
    const key = typeof event.key === 'string' && [...event.key].length === 1 ? event.key.codePointAt(0) : 0;
    post({ kind: down ? 1 : 2, vk, repeat: event.repeat ? 1 : 0, alt: event.altKey ? 1 : 0,
           shift: event.shiftKey ? 1 : 0, character: key });
    // The browser keeps its shortcuts (Ctrl, Meta, the function keys); the game's keys are the game's.
    if (!event.ctrlKey && !event.metaKey && !(vk >= 0x70 && vk <= 0x7B)) event.preventDefault();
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

  function fit() {
    if (!canvas) return;
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(Math.min(window.innerWidth * ratio / canvas.width,
                                                  window.innerHeight * ratio / canvas.height)));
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

  web.showCanvas = function (visible) {
    if (!canvas) return;
    canvas.style.visibility = visible ? 'visible' : 'hidden';
    if (visible) {
      canvas.focus();
      if (web.shownAt === null) web.shownAt = performance.now();
    }
  };

  // RGBA bytes of a rectangle, placed at (x, y) exactly: no smoothing, no scaling in the canvas itself.
  web.present = function (pointer, x, y, width, height) {
    if (!context) return;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(bytes, width, height), x, y);
  };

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

  // A second instance shows one line instead of the game.
  web.refuse = function () {
    const line = document.createElement('p');
    line.id = 'refused';
    line.textContent = 'already running in another tab';
    const screen = document.getElementById('screen');
    if (screen) screen.replaceWith(line);
    else document.body.appendChild(line);
    const report = document.getElementById('report');
    if (report) report.remove();
    const practice = document.getElementById('practice');
    if (practice) practice.remove();
  };

  // ---------------------------------------------------------------------------------------------------
  // The practice report under the canvas: markup the program made from the history (its own style element and
  // section, no script, nothing that takes the focus). Setting it leaves the focus and the keys where they are.
  web.reportsShown = 0;

  web.wantsReport = function () {
    return !web.sessionEnded && document.getElementById('report') ? 1 : 0;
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
  const locks = new Map();
  let nextLock = 1;
  const kLockPatience = 1500;

  // Resolves a lock id (> 0), 0 when another page holds the lock, -1 when there are no locks here.
  web.acquireLock = function (name) {
    if (!navigator.locks || typeof AbortController !== 'function') return Promise.resolve(-1);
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
  };

  web.releaseLock = function (id) {
    const release = locks.get(id);
    if (!release) return;
    locks.delete(id);
    release();
  };

  // ---------------------------------------------------------------------------------------------------
  // Sound: one AudioContext, wave files decoded once, one source heard at a time.
  const audio = { context: null, buffers: [], current: null, pending: null };

  function resumeAudio() {
    if (audio.context && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
  }

  web.openAudio = function () {
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (typeof Context !== 'function') return 0;
      audio.context = new Context();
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
      if (audio.current === source) audio.current = null;
    };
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

  // Puts the newer of the database's and the mirror's copy of a kept file into the program's folder.
  async function restore(name) {
    const kept = kStore + '/' + name;
    const stored = FS.analyzePath(kept).exists ? { time: FS.stat(kept).mtime.getTime(), bytes: FS.readFile(kept) } : null;
    const mirrored = readMirror(name);
    const newest = mirrored && (!stored || mirrored.time > stored.time) ? mirrored : stored;
    if (!newest) return;
    const file = kFolder + '/' + name;
    FS.writeFile(file, newest.bytes);
    FS.utime(file, newest.time, newest.time);
    // A save that only the mirror holds (made in a page's last event) reaches the database now.
    if (newest === mirrored) await new Promise((resolve) => web.persistFile(file, resolve));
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
        return;
      }
      const parts = [];
      for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
      localStorage.setItem(mirrorKey(name), JSON.stringify({ time, data: btoa(parts.join('')) }));
    } catch (e) {
      // no localStorage here, or it is full: the database alone keeps the file
      try {
        localStorage.removeItem(mirrorKey(name));
      } catch (ignored) {
        // no localStorage at all
      }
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

  // Calls done(1) once the file's transaction has completed, done(0) when it cannot be stored.
  web.persistFile = function (path, done) {
    const name = path.startsWith(kFolder + '/') ? path.slice(kFolder.length + 1) : '';
    let entry;
    try {
      if (name === '' || name.includes('/') || typeof IDBFS === 'undefined') throw new Error('not a kept file');
      const stat = FS.stat(path);
      entry = { timestamp: stat.mtime, mode: stat.mode, contents: FS.readFile(path) };
    } catch (e) {
      done(0);
      return;
    }
    writeMirror(name, entry.timestamp.getTime(), entry.contents);
    IDBFS.getDB(kStore, (error, db) => {
      if (error) {
        done(0);
        return;
      }
      let finished = false;
      const finish = (result) => {
        if (finished) return;
        finished = true;
        done(result);
      };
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

  if (typeof window !== 'undefined') {
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('resize', fit);
    window.addEventListener('pagehide', endSession);
    window.addEventListener('pageshow', (event) => {
      if (event.persisted) onShown();
    });
    document.addEventListener('pointerdown', () => {
      if (canvas) canvas.focus();
    });
    setUpPractice();
  }
  web.folder = kFolder;
  web.store = kStore;
  return web;
})();
